#pragma once
// Runs exiftool as an oracle on a file the test wrote.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/wait.h>

namespace metadata::testing {

// exiftool's output (its messages too) for `arguments` and the file, or nothing when exiftool is not
// installed.
inline std::optional<std::string> RunExiftool(const std::string& arguments, const std::filesystem::path& file) {
    const std::string command = "exiftool " + arguments + " '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) return std::nullopt;
    return text;
}

} // namespace metadata::testing
