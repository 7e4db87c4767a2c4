#pragma once
// A file's tags and validation warnings as exiftool reports them, for the tests of scaled copies.
#include "imaging/corpusfiles.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace exiftooltags {

// "Group:Tag" -> value as exiftool reports a file's tags (numbers as stored); empty when it cannot run.
using TTags = std::map<std::string, std::string>;

inline std::string Quoted(const QString& Path) { return "'" + Path.toStdString() + "'"; }

inline std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos) end = Text.size();
        lines.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline TTags Exiftool(const QString& File) {
    TTags tags;
    for (const std::string& line :
         Lines(imaging_test::CommandOutput("exiftool -q -q -a -G1 -s -n -args -m " + Quoted(File) + " 2>/dev/null"))) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] != '-' || eq == std::string::npos) continue;
        std::string& value = tags[line.substr(1, eq - 1)];
        value += (value.empty() ? "" : " | ") + line.substr(eq + 1);
    }
    return tags;
}

inline std::string Value(const TTags& Tags, const std::string& Key) {
    const auto found = Tags.find(Key);
    return found == Tags.end() ? "(missing)" : found->second;
}

// exiftool's validation warnings of a file, one a line.
inline std::vector<std::string> Warnings(const QString& File) {
    std::vector<std::string> warnings;
    for (const std::string& line :
         Lines(imaging_test::CommandOutput("exiftool -q -q -validate -warning -a -G1 -s3 " + Quoted(File) + " 2>&1"))) {
        // the count ("ExifTool 2 Warnings (1 minor)") and the line "ExifTool OK" are not warnings themselves
        if (!line.empty() && !line.ends_with("OK") && line.find(" Warning") == std::string::npos)
            warnings.push_back(line);
    }
    return warnings;
}

} // namespace exiftooltags
