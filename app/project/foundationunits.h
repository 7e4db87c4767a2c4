#pragma once
// Process-wide values the foundation sets up before anything else runs: whether the program was
// started with "-Debug" as its first argument, the name of the ".Ini" file beside the executable,
// and the number format of SQL text. The message bus is made on first use (common::MessageBus()).
#include <QChar>
#include <QString>
#include <QStringList>

namespace app {

struct TFoundationUnits {
    bool DebugMode = false;  // the first argument is "-Debug"
    QString IniFileName;     // the executable's path with the extension ".Ini"
};

// Records both from the command line (Arguments[0] is the program) and the executable's path.
void InitFoundationUnits(const QStringList& Arguments, const QString& ExecutablePath);
// What InitFoundationUnits recorded (defaults before it ran).
const TFoundationUnits& FoundationUnits();
// The pure part, for tests.
TFoundationUnits ReadFoundationUnits(const QStringList& Arguments, const QString& ExecutablePath);

// Numbers written into SQL text: "." as decimal point and no thousands separator, whatever the
// user's locale.
struct TSQLFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator;  // none
};
inline constexpr TSQLFormatSettings SQLFormatSettings{};

} // namespace app
