#include "Common/tempfilestream.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "Common/fileutils.h"
#include "platform/rtl/exception.h"

namespace common {

TTemporaryFileStream::TTemporaryFileStream() {
    fOwnsHandle = true;
    const QString folder = GetTempFolder();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // A file without a name cannot be guessed, replaced or opened by anyone else.
    fHandle = ::open(nativeFolder.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fHandle >= 0) return;
    // File systems without unnamed files: a random name, unlinked at once.
    QByteArray name = nativeFolder + "gltmpXXXXXX";
    fHandle = ::mkostemp(name.data(), O_CLOEXEC);
    if (fHandle >= 0) {
        ::unlink(name.constData());
        return;
    }
    const int error = errno;
    throw platform::EFCreateError(QFile::decodeName(name).toStdString(), platform::SystemErrorMessage(error));
}

} // namespace common
