#include "sharing/twitter/twitterapi.h"

#include "Common/fileutils.h"
#include "app/application.h"
#include "app/thumbnails/imagehelpers.h"
#include "app/viewer/preparedphotos.h"
#include "imaging/container/iebitmap.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"
#include "sharing/leftoutphotos.h"
#include "sharing/sharingerrors.h"
#include "sharing/sharingsettings.h"
#include "sharing/twitter/cloudtwitter.h"
#include "sharing/twitter/twitterdlg.h"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace sharing {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

const QString kService = QStringLiteral("Twitter");
constexpr int64_t kLargestAsItIs = 3000000;

std::unique_ptr<TAdvTwitter>& Client() {
    static std::unique_ptr<TAdvTwitter> client;
    return client;
}

TAdvTwitter& ConnectedClient() {
    std::unique_ptr<TAdvTwitter>& client = Client();
    if (!client) {
        client = std::make_unique<TAdvTwitter>();
        client->App = TAdvTwitter::DefaultApp();
        client->OnReceivedAccessToken = [](TCloudBase* Sender) { StoreTokens(kService, Sender->TokensAsString()); };
        const QString stored = StoredTokens(kService);
        if (!stored.isEmpty())
            client->SetTokensAsString(stored);
        // Its sign-in window must go while the application still exists.
        static const bool freedAtEnd = (qAddPostRoutine(FreeTwitterClient), true);
        (void)freedAtEnd;
    }
    return *client;
}

// A copy of a photo made for posting, in the process's private folder; removed when it goes.
class TTemporaryCopy {
public:
    // Reserves a new unpredictable name with Ext (".jpg", ".png"); empty Path when none was made.
    explicit TTemporaryCopy(const char* Ext) {
        const QString folder = app::PreparedPhotosFolder();
        if (folder.isEmpty())
            return;
        QByteArray name = platform::EncodeFileName(folder) + "tweet-XXXXXX" + Ext;
        const int fd = ::mkstemps(name.data(), int(qstrlen(Ext)));
        if (fd < 0)
            return;
        ::close(fd);
        FPath = platform::DecodeFileName(name);
    }
    ~TTemporaryCopy() {
        if (!FPath.isEmpty())
            ::unlink(platform::EncodeFileName(FPath).constData());
    }
    TTemporaryCopy(const TTemporaryCopy&) = delete;
    TTemporaryCopy& operator=(const TTemporaryCopy&) = delete;

    const QString& Path() const { return FPath; }

private:
    QString FPath;
};

// Whether the service takes the file as it is: a small JPEG or PNG whose content is of that format.
bool PostedAsItIs(const QString& FileName) {
    const int64_t size = common::GetFileSize64(FileName);
    return size >= 0 && size <= kLargestAsItIs &&
           common::FileHasExt(FileName, QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}) &&
           app::HoldsFormatOfItsName(FileName);
}

// Paths and the service's words are shown as they are, never as markup.
void Tell(QMessageBox::Icon Icon, const char* Name, const QString& Text) {
    if (QMessageBox* box = app::OpenMessageBox(Icon, QString::fromLatin1(Name), Text)) box->setTextFormat(Qt::PlainText);
}

} // namespace

TAdvTwitter* TwitterClient() { return Client().get(); }

void FreeTwitterClient() { Client().reset(); }

bool SendTweet(const QString& Msg, const QString& FileName) {
    TAdvTwitter& twitter = ConnectedClient();
    if (!twitter.TestTokens()) {
        twitter.RefreshAccess();
        twitter.DoAuth();
        if (!twitter.TestTokens()) {
            Tell(QMessageBox::Warning, "TwitterConnectFailed", WithAppKeyNote(kService, Tr("Can not connect to Twitter")));
            return false;
        }
    }
    QString id;
    if (PostedAsItIs(FileName)) {
        id = twitter.TweetWithMedia(Msg, FileName);
    } else {
        // No side above 1200 pixels, as PNG for pictures drawn with few colours, else as JPEG.
        const bool png = common::FileHasExt(
            FileName, QStringList{QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("emf"), QStringLiteral("wmf")});
        const TTemporaryCopy copy(png ? ".png" : ".jpg");
        std::vector<uint8_t> profile;
        std::unique_ptr<imaging::TIEBitmap> bitmap;
        bool costly = false;
        try {
            bitmap = app::LoadImageScaled(FileName, 1200, &profile, &costly);
        } catch (const std::exception&) {
            // A file gone since it was chosen, or one the library gives up on: not read.
        }
        using TReason = app::TPreparedPhotos::TLeftOutReason;
        std::optional<TReason> failure;
        if (!bitmap || bitmap->IsEmpty())
            failure = costly ? TReason::TooCostly : TReason::Unreadable;
        else if (copy.Path().isEmpty() || !app::SaveImageToFile(*bitmap, copy.Path(), profile))
            failure = TReason::NotWritten;
        if (failure) {
            Tell(QMessageBox::Warning, "TweetFailed",
                 Tr("The photo could not be prepared for posting.") + QStringLiteral("\n\n") +
                     LeftOutPhotoLine({FileName, *failure}));
            return false;
        }
        id = twitter.TweetWithMedia(Msg, copy.Path());
    }
    if (id.isEmpty()) {
        Tell(QMessageBox::Warning, "TweetFailed",
             Tr("Twitter did not accept the tweet.") + QLatin1Char('\n') + twitter.LastReplyError());
        return false;
    }
    Tell(QMessageBox::Information, "TweetComplete", Tr("Tweet complete!"));
    return true;
}

void PostToTwitter(const QString& FileName) {
    TTwitterDialog dialog;
    dialog.OnSend = [&FileName](const QString& Msg) {
        try {
            return SendTweet(Msg, FileName);
        } catch (const std::exception& e) {
            Tell(QMessageBox::Warning, "TweetFailed", ServiceFailureText(kService, e));
            return false;
        }
    };
    QString msg;
    dialog.Open(FileName, msg);
}

} // namespace sharing
