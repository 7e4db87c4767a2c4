#pragma once
// The reference decoder's view of a JPEG 2000 file: opj_decompress writes each component (upsampled
// to the image size) as a PGX file, which holds samples of any precision (its PNM writer refuses
// components of more than 16 bits, and past the first component writes them cut), read back here as
// samples with their precision, signed ones moved up by half their range as its PNM output moves them.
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

// A PGX file as opj_decompress writes it: "PG ML", the sign, the precision, width and height, then
// big-endian samples of 1, 2 or 4 bytes by the precision.
inline bool ReadPGX(const std::string& File, TPlaneSamples& Out) {
    std::ifstream in(File, std::ios::binary);
    std::string pg, ml, sign;
    in >> pg >> ml >> sign >> Out.Precision >> Out.Width >> Out.Height;
    in.get();
    if (!in || pg != "PG" || ml != "ML" || (sign != "+" && sign != "-") || Out.Precision < 1 || Out.Precision > 32 ||
        Out.Width <= 0 || Out.Height <= 0)
        return false;
    const int bytes = Out.Precision > 16 ? 4 : Out.Precision > 8 ? 2 : 1;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t n = static_cast<size_t>(Out.Width) * Out.Height;
    if (data.size() < n * bytes) return false;
    const uint32_t up = sign == "-" ? uint32_t{1} << (Out.Precision - 1) : 0;
    const uint32_t mask = Out.Precision == 32 ? ~uint32_t{0} : (uint32_t{1} << Out.Precision) - 1;
    Out.Samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | static_cast<uint8_t>(data[i * bytes + k]);
        Out.Samples[i] = (v + up) & mask;
    }
    return true;
}

inline bool HaveOpjDecompress() { return std::system("command -v opj_decompress >/dev/null 2>&1") == 0; }

// The components of File as opj_decompress gives them with Options (upsampled to the image size, or
// for instance "-r 2": without the two finest resolutions); empty when it refuses the file.
inline std::vector<TPlaneSamples> OpjDecompress(const std::string& File, const std::string& Options = "-upsample") {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("glimmer-opj-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<TPlaneSamples> planes;
    const std::string cmd = "opj_decompress -i '" + File + "' -o '" + (dir / "o.pgx").string() + "' " + Options +
                            " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
        // each component goes to o_0.pgx, o_1.pgx...
        for (int i = 0;; ++i) {
            TPlaneSamples c;
            if (!ReadPGX((dir / ("o_" + std::to_string(i) + ".pgx")).string(), c)) break;
            planes.push_back(std::move(c));
        }
    }
    fs::remove_all(dir);
    return planes;
}

} // namespace imaging_test
