#include "platform/rtl/atomicfile.h"

#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/runtimetext.h"

#include <cerrno>

namespace platform {

void ReplaceFileAtomically(const std::string& fileName, std::string_view contents, unsigned permissions) {
    TAtomicFileStream file(fileName, static_cast<int>(permissions & 07777));
    errno = 0;
    const auto size = static_cast<int64_t>(contents.size());
    if (file.Write(contents.data(), size) != size) {
        const int error = errno != 0 ? errno : ENOSPC;  // a write that takes nothing is a full disk
        throw EWriteError(RuntimeText("Cannot write \"%1\": %2", {fileName, SystemErrorMessage(error)}));
    }  // the temporary file goes with `file`
    file.Commit();
}

} // namespace platform
