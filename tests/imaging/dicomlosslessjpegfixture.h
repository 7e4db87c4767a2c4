#pragma once
// A lossless JPEG encoder for the tests, written from the coding rules of the lossless process and
// apart from the decoder: known samples in, a frame whose decoding must give them back. It writes one
// Huffman table that codes every difference category, and restart markers after every
// RestartInterval pixels (or samples, above 8 bits, where the decoder takes a row as one sequence).
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace dicom_test {

struct TLosslessJpegLayout {
    int Width = 0, Height = 0, Components = 1, Precision = 8;
    int Predictor = 1, PointTransform = 0;
    int RestartInterval = 0;  // 0: none
};

class TLosslessJpegEncoder {
public:
    // Samples: Width x Components x Height, row after row, the components of a pixel together; their
    // low PointTransform bits are dropped.
    static std::vector<uint8_t> Encode(const std::vector<uint16_t>& Samples, const TLosslessJpegLayout& S) {
        TLosslessJpegEncoder e;
        e.Frame(S);
        // Above 8 bits the decoder takes the samples of a row as one sequence (one component's own
        // neighbours only when there is one component).
        const int nc = S.Precision > 8 ? 1 : S.Components;
        const int64_t cols = S.Precision > 8 ? int64_t(S.Width) * S.Components : S.Width;
        const int64_t rowSamples = int64_t(S.Width) * S.Components;
        auto at = [&](int64_t X, int Y, int C) { return int32_t(Samples[size_t(Y * rowSamples + X * nc + C)] >> S.PointTransform); };
        const int32_t initial = 1 << (S.Precision - S.PointTransform - 1);
        int64_t sinceRestart = 0, restarts = 0;
        int firstRowOfInterval = 0;
        for (int y = 0; y < S.Height; ++y)
            for (int64_t x = 0; x < cols; ++x) {
                if (S.RestartInterval != 0 && sinceRestart == S.RestartInterval) {
                    e.Restart(int(restarts++ % 8));
                    sinceRestart = 0;
                    firstRowOfInterval = y;
                }
                for (int c = 0; c < nc; ++c) {
                    int32_t p;
                    if (sinceRestart == 0) p = initial;
                    else if (y == firstRowOfInterval) p = at(x - 1, y, c);
                    else if (x == 0) p = at(x, y - 1, c);
                    else p = Predict(S.Predictor, at(x - 1, y, c), at(x, y - 1, c), at(x - 1, y - 1, c));
                    e.Difference(at(x, y, c) - p);
                }
                ++sinceRestart;
            }
        e.Flush();
        e.fOut.insert(e.fOut.end(), {0xFF, 0xD9});
        return e.fOut;
    }

private:
    std::vector<uint8_t> fOut;
    uint32_t fCode[17]{}, fLength[17]{};  // of each category
    uint32_t fBits = 0;
    int fCount = 0;

    static int32_t Predict(int Ss, int32_t Ra, int32_t Rb, int32_t Rc) {
        switch (Ss) {
            case 1: return Ra;
            case 2: return Rb;
            case 3: return Rc;
            case 4: return Ra + Rb - Rc;
            case 5: return Ra + ((Rb - Rc) >> 1);
            case 6: return Rb + ((Ra - Rc) >> 1);
            default: return (Ra + Rb) >> 1;
        }
    }

    void U16(int v) { fOut.push_back(uint8_t(v >> 8)), fOut.push_back(uint8_t(v)); }

    void Frame(const TLosslessJpegLayout& S) {
        fOut = {0xFF, 0xD8, 0xFF, 0xC3};
        U16(8 + 3 * S.Components);
        fOut.push_back(uint8_t(S.Precision));
        U16(S.Height), U16(S.Width);
        fOut.push_back(uint8_t(S.Components));
        for (int c = 0; c < S.Components; ++c) fOut.insert(fOut.end(), {uint8_t(c + 1), 0x11, 0});
        // Code lengths: category 0 two bits, 1 to 5 three bits, then one more bit for each category up
        // to 16; no code is all ones.
        const uint8_t counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
        fOut.insert(fOut.end(), {0xFF, 0xC4});
        U16(2 + 17 + 17);
        fOut.push_back(0x00);
        fOut.insert(fOut.end(), counts, counts + 16);
        for (int k = 0; k <= 16; ++k) fOut.push_back(uint8_t(k));
        uint32_t code = 0;
        int symbol = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < counts[length - 1]; ++i) fCode[symbol] = code++, fLength[symbol++] = uint32_t(length);
            code <<= 1;
        }
        if (S.RestartInterval != 0) {
            fOut.insert(fOut.end(), {0xFF, 0xDD, 0, 4});
            U16(S.RestartInterval);
        }
        fOut.insert(fOut.end(), {0xFF, 0xDA});
        U16(6 + 2 * S.Components);
        fOut.push_back(uint8_t(S.Components));
        for (int c = 0; c < S.Components; ++c) fOut.insert(fOut.end(), {uint8_t(c + 1), 0x00});
        fOut.insert(fOut.end(), {uint8_t(S.Predictor), 0, uint8_t(S.PointTransform)});
    }

    void Put(uint32_t Value, int Length) {
        for (int i = Length - 1; i >= 0; --i) {
            fBits = fBits << 1 | (Value >> i & 1);
            if (++fCount == 8) {
                fOut.push_back(uint8_t(fBits));
                if (fBits == 0xFF) fOut.push_back(0);  // stuffed
                fBits = 0, fCount = 0;
            }
        }
    }

    // The difference is taken modulo 2^16, as the decoder adds it.
    void Difference(int32_t D) {
        D = ((D % 65536) + 65536) % 65536;
        if (D > 32768) D -= 65536;
        int category = 0;
        for (int32_t m = std::abs(D); m != 0; m >>= 1) ++category;
        Put(fCode[category], int(fLength[category]));
        if (category == 16 || category == 0) return;  // 32768 has no extra bits
        Put(uint32_t(D > 0 ? D : D + (1 << category) - 1), category);
    }

    void Flush() {
        while (fCount != 0) Put(1, 1);  // padded with one bits
    }

    void Restart(int N) {
        Flush();
        fOut.insert(fOut.end(), {0xFF, uint8_t(0xD0 + N)});
    }
};

} // namespace dicom_test
