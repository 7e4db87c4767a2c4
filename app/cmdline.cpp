#include "app/cmdline.h"

#include "platform/rtl/filenamecodec.h"

#include <QDir>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

QStringList& Stored() {
    static QStringList arguments;
    return arguments;
}

bool StatPath(const QString& Path, struct stat& St) {
    return !Path.isEmpty() && ::stat(platform::EncodeFileName(Path).constData(), &St) == 0;
}

// The process's working folder with its own bytes (Qt's would change a name that is not UTF-8).
QString WorkingFolder() {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return {};
    const QString folder = platform::DecodeFileName(cwd);
    std::free(cwd);
    return folder;
}

} // namespace

void SetStartArguments(const QStringList& Arguments) {
    Stored() = Arguments;
}

const QStringList& StartArguments() {
    return Stored();
}

bool StartedWithArguments() {
    return !Stored().isEmpty();
}

QString StartArgumentPath(const QString& Argument) {
    struct stat named {};
    if (!StatPath(Argument, named)) return Argument;
    QString absolute = Argument;
    if (!absolute.startsWith(u'/')) {
        const QString folder = WorkingFolder();
        if (folder.isEmpty()) return Argument;
        absolute = folder + u'/' + Argument;
    }
    // Cleaning takes "x/.." away as text; through a link the system may read it otherwise, and then
    // the absolute name stays as it is.
    const QString clean = QDir::cleanPath(absolute);
    struct stat cleaned {};
    if (StatPath(clean, cleaned) && cleaned.st_dev == named.st_dev && cleaned.st_ino == named.st_ino) return clean;
    return absolute;
}

QStringList CommandLineArguments(int Argc, const char* const* Argv) {
    // Qt's list of the arguments would turn a name that is not UTF-8 into another name.
    QStringList arguments;
    for (int i = 1; i < Argc; ++i) arguments << StartArgumentPath(platform::DecodeFileName(Argv[i]));
    return arguments;
}

} // namespace app
