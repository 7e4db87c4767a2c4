/*
 * Builds the messages of the file and list exceptions and turns errno values into text. The file
 * errors take their wording from RuntimeText, so it can be translated, while the list error's
 * stays English.
 */
#include "platform/rtl/exception.h"

#include "platform/rtl/runtimetext.h"

#include <cstring>

namespace platform {

EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason)
    : Exception(RuntimeText("Cannot create file \"%1\". %2", {fileName, reason})) {}

EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason)
    : Exception(RuntimeText("Cannot open file \"%1\". %2", {fileName, reason})) {}

EListError EListError::IndexOutOfBounds(long long index) {
    return EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string SystemErrorMessage(int errorCode) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    // A null result still gives a usable message that carries the number.
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errorCode);
}

} // namespace platform
