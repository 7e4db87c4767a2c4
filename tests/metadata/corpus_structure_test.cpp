// The segment walker, the TIFF parser and the resource-block reader against an independent reader:
// for every JPEG, TIFF and PSD file of the corpus, the first IFD must have as many entries as exiftool
// counts, and the first Photoshop resource run must hold the same blocks (type and size) in order.
#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/jpegsegments.h"
#include "metadata/tiffparser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

using namespace metadata;
namespace fs = std::filesystem;

namespace {

// An empty entry count means that no IFD was found, which differs from an IFD with 0 entries.
struct Structure {
    std::optional<int> ifd0Entries;
    std::vector<std::pair<int, int64_t>> resources;  // type, data size
};

// Lists the regular files directly inside the two folders. A folder that is absent is passed over,
// so the result may be empty, and the test then skips itself.
std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const char* folder : {"exif-samples", "metadata-samples"}) {
        const fs::path dir = fs::path(GLIMMER_CORPUS_DIR) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the command line and the order of
    // failures the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Starts a single process for the whole list, which is much cheaper than one per file. Error
// output is dropped so that only the listing is parsed. If the pipe cannot be opened the result is
// empty, which the test reports through its check that the parsed listing is not empty.
std::string RunExiftool(const std::vector<fs::path>& files) {
    std::string command = "exiftool -v2 -m";
    for (const auto& f : files) command += " '" + f.string() + "'";
    command += " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// exiftool's verbose listing, file by file ("======== path" starts each).
std::map<std::string, Structure> ParseExiftool(const std::string& output) {
    static const std::regex fileLine("^======== (.*)$");
    static const std::regex ifd0Line("\\+ \\[IFD0 directory with (\\d+) entries\\]");
    static const std::regex photoshopLine("\\+ \\[Photoshop directory");
    // Takes the type in hexadecimal and the size in decimal: a line with "- Tag 0x0404" and "(22
    // bytes" yields the pair 1028 and 22. The name is optional.
    static const std::regex tagLine("- Tag 0x([0-9a-f]{4})(?:, Name=\".*\")? \\((\\d+) bytes");
    std::map<std::string, Structure> result;
    // Points into the map. This stays valid while further files are added, because inserting into
    // a std::map does not move its existing elements.
    Structure* current = nullptr;
    // Holds the column of the Photoshop directory line while its run is being read, and is empty
    // outside the run.
    std::optional<size_t> photoshopColumn;
    bool photoshopDone = false;
    std::istringstream lines(output);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, fileLine)) {
            current = &result[fs::path(m[1].str()).filename().string()];
            photoshopColumn.reset();
            photoshopDone = false;
            continue;
        }
        if (!current) continue;
        // Only the first IFD0 line of a file counts; later ones do not overwrite it.
        if (!current->ifd0Entries && std::regex_search(line, m, ifd0Line)) current->ifd0Entries = std::stoi(m[1].str());
        // A line that starts with neither a blank nor a bar is back at the outermost level, so the
        // run has ended. The done flag then keeps a later Photoshop directory of the same file
        // from adding to the list.
        if (photoshopColumn && !line.empty() && line[0] != ' ' && line[0] != '|') {
            photoshopColumn.reset();
            photoshopDone = true;
        }
        if (!photoshopDone && !photoshopColumn && std::regex_search(line, m, photoshopLine)) {
            photoshopColumn = static_cast<size_t>(m.position(0));
            continue;
        }
        // Entries of the run stand exactly two columns right of its heading: with the heading at
        // column 2, tags at column 4 are taken. Deeper tags belong to structures nested inside a
        // resource and would otherwise be counted as blocks.
        if (photoshopColumn && std::regex_search(line, m, tagLine) && static_cast<size_t>(m.position(0)) == *photoshopColumn + 2)
            current->resources.emplace_back(std::stoi(m[1].str(), nullptr, 16), std::stoll(m[2].str()));
    }
    return result;
}

// Parses from where the stream stands, so callers place it at the TIFF header first. Gives nullopt
// when the chain has no directory at all.
std::optional<int> FirstIFDEntries(TStream& stream) {
    auto parser = ParseTiff(stream);
    auto chain = parser->GetEnumerator();
    if (!chain.MoveNext()) return std::nullopt;
    return chain.Current()->TagCount();
}

// The blocks of a resource run, and the first IFD of the first Exif block among them.
void ReadResources(IAdobeResBlockEnumerator& blocks, Structure& s) {
    // An Exif block without a directory leaves the count empty, so the next Exif block still gets
    // its turn.
    while (blocks.MoveNext()) {
        auto block = blocks.Current();
        s.resources.emplace_back(block->TypeID(), block->Data().GetSize());
        if (!s.ifd0Entries && block->IsExifBlock(true)) {
            block->Data().SetPosition(0);
            s.ifd0Entries = FirstIFDEntries(block->Data());
        }
    }
}

// What our readers find; nullopt when the file is none of the three containers.
std::optional<Structure> OurStructure(const fs::path& file) {
    platform::TFileStream stream(file.string(), platform::TFileMode::fmOpenRead);
    Structure s;
    TEndianness order;
    if (HasJPEGHeader(stream)) {
        // Only the first Exif segment and the first Adobe segment are used; the flags are set
        // before parsing, so a segment that yields nothing is not replaced by a later one.
        bool exifSeen = false, app13Seen = false;
        auto parser = JPEGHeader(stream, JPEGMarkers({jmApp1, jmApp13}));
        try {
            while (parser->MoveNext()) {
                auto segment = parser->Current();
                if (!exifSeen && segment->MarkerNum() == jmApp1 && segment->IsExifBlock(true)) {
                    exifSeen = true;
                    TStream& data = segment->Data();
                    // An Exif block may start with the 6-byte Exif header or directly with the
                    // TIFF header, and the parser needs the position of the latter.
                    data.SetPosition(TryReadHeader(data, kExifHeader) ? 6 : 0);
                    s.ifd0Entries = FirstIFDEntries(data);
                } else if (!app13Seen && segment->IsAdobeApp13()) {
                    app13Seen = true;
                    auto blocks = segment->GetEnumerator();
                    // The resources are read into a structure of their own, because ReadResources
                    // also fills in an entry count. For a JPEG that count has to come from the
                    // Exif segment, not from an Exif block among the resources.
                    Structure app13;
                    ReadResources(*blocks, app13);
                    s.resources = app13.resources;
                }
            }
        } catch (const platform::EReadError&) {
            // a truncated file: keep what was found before the damage
        }
        return s;
    }
    if (TryReadTiffHeader(stream, order, false)) {
        s.ifd0Entries = FirstIFDEntries(stream);
        return s;
    }
    if (HasPSDHeader(stream)) {
        TPSDInfo info;
        auto blocks = ParsePSDHeader(stream, info);
        ReadResources(*blocks, s);
        return s;
    }
    return std::nullopt;
}

} // namespace

TEST(CorpusStructure, SegmentsDirectoriesAndResourcesMatchExiftool) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "corpus not present";
    if (std::system("command -v exiftool > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const auto oracle = ParseExiftool(RunExiftool(files));
    // Without this check an empty listing would make the loop below pass over all files and the
    // test would succeed having compared nothing.
    ASSERT_FALSE(oracle.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto ours = OurStructure(file);
        const auto it = oracle.find(file.filename().string());
        if (!ours || it == oracle.end()) continue;
        // Comparing the optionals also covers absence: both empty is a match, and only one empty
        // is a failure.
        EXPECT_EQ(ours->ifd0Entries, it->second.ifd0Entries);
        EXPECT_EQ(ours->resources, it->second.resources);
    }
}
