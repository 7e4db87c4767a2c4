#pragma once
// The shared corpus's files with given extensions (lower case, with the dot), sorted; empty when the
// corpus is absent. And the output of a command-line oracle run on one of them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace imaging_test {

inline std::vector<std::string> CorpusFiles(const std::set<std::string>& extensions) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(GLIMMER_CORPUS_DIR, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file() && extensions.count(ext) != 0) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What `command` writes to standard output; empty when it cannot run or fails.
inline std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (::pclose(pipe) != 0) output.clear();
    return output;
}

} // namespace imaging_test
