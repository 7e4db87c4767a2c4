// Lossless JPEG: marker parsing, canonical Huffman decoding of the differences and the seven
// predictors of the lossless process, with restart intervals.
#include "imaging/codecs/dicom/losslessjpeg.h"

#include "imaging/container/iedecodestop.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

namespace imaging {

namespace {

struct THuffman {
    std::array<int32_t, 17> MaxCode{}, ValPtr{}, MinCode{};
    std::vector<uint8_t> Symbols;
};

bool BuildHuffman(const uint8_t* Counts, const uint8_t* Symbols, int Total, THuffman& T) {
    T.Symbols.assign(Symbols, Symbols + Total);
    int32_t code = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
        const int n = Counts[len - 1];
        T.ValPtr[len] = k;
        T.MinCode[len] = code;
        code += n;
        k += n;
        T.MaxCode[len] = n > 0 ? code - 1 : -1;
        code <<= 1;
    }
    return true;
}

// Reads bits from one restart interval's unstuffed bytes; past the end it gives zeros.
class TBits {
public:
    explicit TBits(std::span<const uint8_t> Data) : fData(Data) {}
    int Bit() {
        if (fBits == 0) {
            fByte = fPos < fData.size() ? fData[fPos] : 0;
            ++fPos;
            fBits = 8;
        }
        --fBits;
        return (fByte >> fBits) & 1;
    }
    int32_t Bits(int n) {
        int32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | Bit();
        return v;
    }
    bool Overrun() const { return fPos > fData.size() + 2; }

private:
    std::span<const uint8_t> fData;
    size_t fPos = 0;
    int fBits = 0;
    uint8_t fByte = 0;
};

// -1 when no code matches.
int DecodeSymbol(TBits& B, const THuffman& T) {
    int32_t code = B.Bit();
    for (int len = 1; len <= 16; ++len) {
        if (T.MaxCode[len] >= 0 && code <= T.MaxCode[len] && code >= T.MinCode[len]) {
            const size_t i = static_cast<size_t>(T.ValPtr[len] + code - T.MinCode[len]);
            return i < T.Symbols.size() ? T.Symbols[i] : -1;
        }
        code = code << 1 | B.Bit();
    }
    return -1;
}

bool Difference(TBits& B, const THuffman& T, int32_t& Diff) {
    const int s = DecodeSymbol(B, T);
    if (s < 0 || s > 16) return false;
    if (s == 0) Diff = 0;
    else if (s == 16) Diff = 32768;
    else {
        const int32_t v = B.Bits(s);
        Diff = v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }
    return true;
}

int32_t Predict(int Ss, int32_t Ra, int32_t Rb, int32_t Rc) {
    switch (Ss) {
        case 1: return Ra;
        case 2: return Rb;
        case 3: return Rc;
        case 4: return Ra + Rb - Rc;
        case 5: return Ra + ((Rb - Rc) >> 1);
        case 6: return Rb + ((Ra - Rc) >> 1);
        case 7: return (Ra + Rb) >> 1;
        default: return Ra;
    }
}

} // namespace

bool DecodeLosslessJpeg(const uint8_t* Data, size_t Size, TLosslessJpegImage& Out) {
    int64_t rowSamples = 0;
    return DecodeLosslessJpegRows(
        Data, Size,
        [&](const TLosslessJpegFrame& Frame) {
            static_cast<TLosslessJpegFrame&>(Out) = Frame;
            rowSamples = int64_t{Frame.Width} * Frame.Components;
            Out.Samples.clear();
            Out.Samples.resize(static_cast<size_t>(rowSamples * Frame.Height));  // every row is written
            return true;
        },
        [&](int32_t Y, const uint16_t* Samples) {
            std::copy_n(Samples, rowSamples, Out.Samples.data() + static_cast<size_t>(Y) * rowSamples);
        });
}

bool DecodeLosslessJpegRows(const uint8_t* Data, size_t Size, const std::function<bool(const TLosslessJpegFrame&)>& Start,
                            const std::function<void(int32_t Y, const uint16_t* Samples)>& Row) {
    if (Data == nullptr || Size <= 31) return false;
    std::vector<THuffman> tables;
    bool lossless = false, frame = false;
    int precision = 0, width = 0, height = 0, components = 0, predictor = 1, pointTransform = 0;
    uint32_t restart = 0;
    size_t pos = 2;
    size_t scanStart = 0;
    while (scanStart == 0) {
        if (pos >= Size) return false;
        if (Data[pos] != 0xFF) return false;
        while (pos < Size && Data[pos] == 0xFF) ++pos;
        if (pos >= Size) return false;
        const uint8_t m = Data[pos++];
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        if (pos + 2 > Size) return false;
        const size_t length = static_cast<size_t>(Data[pos] << 8 | Data[pos + 1]);
        if (length < 2 || pos + length > Size) return false;
        const uint8_t* seg = Data + pos + 2;
        const size_t segLength = length - 2;
        if ((m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (segLength < 6) return false;
            precision = seg[0];
            height = seg[1] << 8 | seg[2];
            width = seg[3] << 8 | seg[4];
            components = seg[5];
            lossless = m == 0xC3;
            frame = true;
        } else if (m == 0xC4) {
            size_t p = 0;
            while (segLength - p > 17) {
                const uint8_t* counts = seg + p + 1;
                int total = 0;
                for (int i = 0; i < 16; ++i) total += counts[i];
                if (total > 17 || p + 17 + total > segLength) return false;
                const uint8_t* symbols = seg + p + 17;
                for (int i = 0; i < total; ++i)
                    if (symbols[i] > 16) return false;
                tables.emplace_back();
                BuildHuffman(counts, symbols, total, tables.back());
                p += 17 + total;
            }
        } else if (m == 0xDA) {
            if (segLength < 1) return false;
            const size_t ns = seg[0];
            if (segLength < 1 + 2 * ns + 3) return false;
            predictor = seg[1 + 2 * ns];
            pointTransform = seg[3 + 2 * ns] & 0x0F;
            scanStart = pos + length;
        } else if (m == 0xDD) {
            if (segLength >= 2) restart = static_cast<uint32_t>(seg[0] << 8 | seg[1]);
        } else if (m == 0xD9) {
            return false;
        }
        pos += length;
    }
    if (!frame || !lossless || tables.empty()) return false;
    if (width <= 0 || height <= 0 || components <= 0 || components > 4 || precision < 2 || precision > 16)
        return false;
    if (pointTransform >= precision - 1) return false;  // no sample bits left
    if (predictor < 1 || predictor > 7) predictor = 1;
    while (static_cast<int>(tables.size()) < components) tables.push_back(tables[0]);

    // The entropy-coded data, unstuffed into one buffer, cut into restart intervals at the restart
    // markers (each interval from its start to the next one's). A large frame is tens of megabytes
    // of it: every few megabytes ask the stop of this thread's reads.
    std::vector<uint8_t, TIEUnclearedAllocator<uint8_t>> coded(Size - scanStart);
    std::vector<size_t> starts{0};
    size_t length = 0;
    constexpr size_t kAskEvery = size_t{1} << 22;
    for (size_t i = scanStart, ask = scanStart + kAskEvery; i < Size; ++i) {
        if (i >= ask) {
            if (TIEDecodeStopScope::StopAsked()) return false;
            ask = i + kAskEvery;
        }
        if (Data[i] != 0xFF) {
            coded[length++] = Data[i];
            continue;
        }
        if (i + 1 >= Size) break;
        const uint8_t n = Data[i + 1];
        if (n == 0x00) {
            coded[length++] = 0xFF;
            ++i;
        } else if (n >= 0xD0 && n <= 0xD7) {
            starts.push_back(length);
            ++i;
        } else if (n == 0xFF) {
            continue;  // fill byte
        } else {
            break;  // end of image or another marker
        }
    }
    starts.push_back(length);
    const auto intervalBytes = [&](size_t k) {
        return std::span<const uint8_t>(coded.data() + starts[k], starts[k + 1] - starts[k]);
    };
    const size_t intervals = starts.size() - 1;

    // Above 8 bits every sample is one sequence coded with the first table.
    const bool oneSequence = precision > 8;
    const int nc = oneSequence ? 1 : components;
    const int64_t rowSamples = static_cast<int64_t>(width) * components;
    const int64_t cols = oneSequence ? rowSamples : width;
    const int64_t total = rowSamples * height;
    // every sample takes at least one bit of coded data: a larger frame cannot be in these bytes
    if (total > (int64_t{1} << 31) || total > 8 * static_cast<int64_t>(Size - scanStart) + 64) return false;
    // The lossless process restarts only at the start of a row: its restart interval is a whole number
    // of rows, and after a restart the first row of the interval predicts as the first row of the
    // picture does. A restart within a row would leave the rest of that row without the row above its
    // predictors read, a prediction the process does not define: such a frame is refused (an interval
    // longer than the frame restarts nowhere).
    if (restart != 0 && restart % cols != 0 && restart < cols * height) return false;
    if (!Start(TLosslessJpegFrame{width, height, components, precision})) return false;
    // Two rows: the one being decoded and the one above it, which its predictions read. Every
    // sample is written before it is read.
    std::vector<uint16_t, TIEUnclearedAllocator<uint16_t>> rows(static_cast<size_t>(3 * rowSamples));
    uint16_t* const shifted = rows.data() + 2 * rowSamples;  // a row handed out with its point transform
    const int32_t mask = precision > 8 ? 0xFFFF : 0xFF;
    const int32_t initial = 1 << (precision - pointTransform - 1);

    size_t interval = 0;
    auto bits = std::make_unique<TBits>(intervalBytes(0));
    int64_t sinceRestart = 0;
    bool restartRow = true;  // the first row of the image or of a restart interval: left neighbours only
    for (int32_t y = 0; y < height; ++y) {
        // A large frame is seconds of rows: every row asks the stop of this thread's reads.
        if (TIEDecodeStopScope::StopAsked()) return false;
        uint16_t* row = rows.data() + (y % 2) * rowSamples;
        const uint16_t* above = y > 0 ? rows.data() + ((y + 1) % 2) * rowSamples : nullptr;
        for (int64_t x = 0; x < cols; ++x) {
            if (restart != 0 && sinceRestart == restart) {
                if (++interval >= intervals) return false;
                bits = std::make_unique<TBits>(intervalBytes(interval));
                sinceRestart = 0;
                restartRow = true;  // x is 0: restarts fall between rows
            }
            const bool first = sinceRestart == 0;
            for (int c = 0; c < nc; ++c) {
                const int64_t i = x * nc + c;
                int32_t prediction;
                if (first) prediction = initial;  // start of the image or of a restart interval
                else if (x == 0) prediction = above != nullptr ? above[i] : initial;
                else if (restartRow) prediction = row[i - nc];
                else prediction = Predict(predictor, row[i - nc], above[i], above[i - nc]);
                int32_t diff;
                if (!Difference(*bits, tables[c], diff)) return false;
                row[i] = static_cast<uint16_t>((prediction + diff) & mask);
            }
            ++sinceRestart;
        }
        restartRow = false;
        if (bits->Overrun()) return false;
        if (pointTransform != 0) {
            for (int64_t i = 0; i < rowSamples; ++i) shifted[i] = static_cast<uint16_t>((row[i] << pointTransform) & mask);
            Row(y, shifted);
        } else {
            Row(y, row);
        }
    }
    return true;
}

} // namespace imaging
