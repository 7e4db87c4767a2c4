/*
 * Derives the debug switch and the settings file name from the command line and keeps them for the
 * whole process. InitFoundationUnits replaces the stored values; readers get defaults until then.
 */
#include "app/project/foundationunits.h"

#include <QFileInfo>

namespace app {

namespace {
TFoundationUnits& Units() {
    static TFoundationUnits units;
    return units;
}
} // namespace

TFoundationUnits ReadFoundationUnits(const QStringList& Arguments, const QString& ExecutablePath) {
    TFoundationUnits units;
    // The size test guards the index; the match is exact, so "-debug" does not count.
    units.DebugMode = Arguments.size() > 1 && Arguments[1] == QLatin1String("-Debug");
    if (!ExecutablePath.isEmpty()) {
        // The program's name with its extension, if any, replaced.
        const QFileInfo exe(ExecutablePath);
        const QString suffix = exe.suffix();
        QString base = ExecutablePath;
        // The extra character is the dot: "/opt/view.bin" loses four and becomes "/opt/view.Ini".
        if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
        units.IniFileName = base + QStringLiteral(".Ini");
    }
    return units;
}

void InitFoundationUnits(const QStringList& Arguments, const QString& ExecutablePath) {
    Units() = ReadFoundationUnits(Arguments, ExecutablePath);
}

const TFoundationUnits& FoundationUnits() { return Units(); }

} // namespace app
