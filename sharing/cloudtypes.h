#pragma once
// The small types every web-service client shares: its credentials at the service, where tokens
// are kept, the sign-in window's look, extra request headers and the upload framings.
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace sharing {

// The application's identity at a service: OAuth consumer key, application id or client id, and
// its secret.
struct TCloudApp {
    QString Name;
    QString Key;
    QString Secret;
};

enum class TPersistLocation { plIniFile, plRegistry };

// Where SaveTokens and LoadTokens keep the tokens: Key names the settings file (for plRegistry too:
// there is no registry here), Section the key inside it.
struct TPersistTokens {
    TPersistLocation Location = TPersistLocation::plIniFile;
    QString Section;
    QString Key;
};

struct TAuthFormSettings {
    QString Caption = QStringLiteral("Authorize");
    int Width = 900;
    int Height = 600;
};

struct TCoreCloudHeader {
    QString header;
    QString value;
};
using TCoreCloudHeaders = std::vector<TCoreCloudHeader>;

inline void AddHeader(TCoreCloudHeaders& Headers, const QString& Header, const QString& Value) {
    Headers.push_back({Header, Value});
}

// How HttpsPut frames an upload (see HttpsPut in cloudbase.h).
enum class THTTPCommand { hcPost, hcPut, hcPostMultiPart, hcPostMultiPartRelated, hcPutMultiPart, hcPutNoHeader };

enum class TLogLevel { llBasic, llDetail };

enum class TCloudLocale {
    lcDefault, lcEnglish, lcDutch, lcGerman, lcFrench, lcSpanish, lcItalian, lcPortuguese, lcGreek,
    lcDanish, lcRussian, lcRomanian, lcSwedish, lcFinnish, lcTurkish, lcJapanese
};

class TCloudBase;
// (Sender, FileName, Position, Total); always called on the main thread.
using TProgressEvent = std::function<void(TCloudBase* Sender, const QString& FileName, int64_t Position, int64_t Total)>;
using TNotifyEvent = std::function<void(TCloudBase* Sender)>;

} // namespace sharing
