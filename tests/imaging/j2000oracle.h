#pragma once
// The reference decoder's view of a JPEG 2000 file: opj_decompress writes each component (upsampled
// to the image size) as a PGM, read back here as samples with their precision.
#include "corpusfiles.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace imaging_test {

struct TPlaneSamples {
    int32_t Width = 0, Height = 0, Precision = 0;
    std::vector<uint32_t> Samples;
    // The sample as a byte, as a viewer shows the reference's picture: its top 8 bits, or with fewer
    // bits its value spread over the byte's range, rounded (a 4-bit 15 is 255).
    uint8_t Top8(int32_t x, int32_t y) const {
        const uint32_t v = Samples[static_cast<size_t>(y) * Width + x];
        if (Precision >= 8) return static_cast<uint8_t>(v << (32 - Precision) >> 24);
        const uint32_t most = (uint32_t{1} << Precision) - 1;
        return static_cast<uint8_t>((v * 510 + most) / (2 * most));
    }
};

inline bool ReadPGM(const std::string& File, TPlaneSamples& Out) {
    std::ifstream in(File, std::ios::binary);
    std::string magic;
    uint32_t maxval = 0;
    in >> magic;
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> Out.Width >> Out.Height >> maxval;
    in.get();
    if (magic != "P5" || !in || maxval == 0) return false;
    Out.Precision = 0;
    while ((maxval >> Out.Precision) != 0) ++Out.Precision;
    const int bytes = maxval > 255 ? 2 : 1;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t n = static_cast<size_t>(Out.Width) * Out.Height;
    if (data.size() < n * bytes) return false;
    Out.Samples.resize(n);
    for (size_t i = 0; i < n; ++i)
        Out.Samples[i] = bytes == 1 ? static_cast<uint8_t>(data[i])
                                    : static_cast<uint32_t>(static_cast<uint8_t>(data[2 * i]) << 8 |
                                                            static_cast<uint8_t>(data[2 * i + 1]));
    return true;
}

inline bool HaveOpjDecompress() { return std::system("opj_decompress -h >/dev/null 2>&1") == 0; }

// The components of File as opj_decompress gives them with Options (upsampled to the image size, or
// for instance "-r 2": without the two finest resolutions); empty when it refuses the file.
inline std::vector<TPlaneSamples> OpjDecompress(const std::string& File, const std::string& Options = "-upsample") {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("glimmer-opj-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<TPlaneSamples> planes;
    const std::string cmd = "opj_decompress -i '" + File + "' -o '" + (dir / "o.pnm").string() +
                            "' " + Options + " -split-pnm >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
        // one component goes to the named file, several to o_0.pgm, o_1.pgm...
        TPlaneSamples p;
        if (ReadPGM((dir / "o.pnm").string(), p)) planes.push_back(std::move(p));
        for (int i = 0; planes.empty() || planes.size() == static_cast<size_t>(i); ++i) {
            TPlaneSamples c;
            if (!ReadPGM((dir / ("o_" + std::to_string(i) + ".pgm")).string(), c)) break;
            planes.push_back(std::move(c));
        }
    }
    fs::remove_all(dir);
    return planes;
}

} // namespace imaging_test
