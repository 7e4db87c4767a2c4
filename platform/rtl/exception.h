#pragma once
// The exception family of the whole system: every library's own exceptions derive from
// platform::Exception, so a caller can catch them all at one place with their message intact.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// File errors carry the runtime's wording: "Cannot create file "%s". %s" / "Cannot open file "%s". %s".
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& fileName, const std::string& reason);
};

class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& fileName, const std::string& reason);
};

// Raised by ReadBuffer/WriteBuffer when fewer bytes than asked for could be moved.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// Index out of range in a list ("List index out of bounds (%d)").
class EListError : public Exception {
public:
    using Exception::Exception;
    static EListError IndexOutOfBounds(long long index);
};

// The system's text for an errno value.
std::string SystemErrorMessage(int errorCode);

} // namespace platform
