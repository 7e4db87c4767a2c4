/*
 * Checks the ASCII85 and run-length encoders, plus two small helpers for fitting a size into a box
 * and comparing GUIDs. The wrappers size the output with the library's own maximum-length
 * functions, run the encoder and cut the result to the length it reports. Fixed cases pin the
 * exact bytes; seeded random data then goes through the encoder and a decoder written here, so an
 * encoder error cannot be hidden by a matching error in a library decoder.
 */
#include "imaging/container/ieencoders.h"
#include "imaging/container/iehelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace imaging;

namespace {
// The encoder moves both pointers, so their distances must equal the returned total and the input
// size. The total includes the end marker and line breaks; the counter leaves them out, giving 1
// for "z~>" and its line break.
std::string ASCII85(const std::vector<uint8_t>& in, int64_t* counter = nullptr) {
    std::vector<uint8_t> out(static_cast<size_t>(IEASCII85MaxLength(static_cast<int64_t>(in.size()))));
    const uint8_t* src = in.data();
    uint8_t* dest = out.data();
    int64_t count = 0;
    const int64_t total = IEEncodeASCII85(src, static_cast<int64_t>(in.size()), dest, count);
    EXPECT_EQ(dest - out.data(), total);
    EXPECT_EQ(src - in.data(), static_cast<int64_t>(in.size()));
    if (counter) *counter = count;
    return std::string(out.begin(), out.begin() + total);
}

// The reader's side of the two encodings, written from the PostScript filter definitions.
std::vector<uint8_t> DecodeASCII85(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t group[5];
    int n = 0;
    auto flush = [&](int count) {
        // A short group is filled with 84, the highest digit, so that cutting off the low bytes
        // still gives the right value. Two characters yield one byte: "!!" becomes 0, 0, 84, 84,
        // 84, or 614124, whose top byte is 0.
        for (int i = count; i < 5; ++i) group[i] = 84;
        // Five base-85 digits can reach 4437053124, more than 32 bits hold.
        uint64_t v = 0;
        for (int i = 0; i < 5; ++i) v = v * 85 + group[i];
        for (int i = 0; i < count - 1; ++i) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '~') break;
        if (c == '\r' || c == '\n') continue;
        if (c == 'z' && n == 0) {
            out.insert(out.end(), 4, 0);
            continue;
        }
        group[n++] = static_cast<uint32_t>(c - 33);
        if (n == 5) {
            flush(5);
            n = 0;
        }
    }
    if (n > 0) flush(n);
    return out;
}

std::vector<uint8_t> RunLength(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(static_cast<size_t>(IERunLengthMaxLength(static_cast<int64_t>(in.size()))));
    const int64_t n = IEEncodeRunLength(in.data(), static_cast<int64_t>(in.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

std::vector<uint8_t> DecodeRunLength(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < in.size();) {
        // Below 128 the byte announces length + 1 literal bytes, above it 257 - length copies of
        // the next one, so 254 means three copies; 128 itself ends the data.
        const uint8_t length = in[i++];
        if (length == 128) break;
        if (length < 128) {
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + length + 1));
            i += length + 1u;
        } else {
            out.insert(out.end(), 257u - length, in[i++]);
        }
    }
    return out;
}
} // namespace

TEST(Encoders, ASCII85Groups) {
    int64_t counter = 0;
    EXPECT_EQ(ASCII85({0, 0, 0, 0}, &counter), "z~>\r\n");
    EXPECT_EQ(counter, 1);
    // The four bytes form 1298230816, whose base-85 digits 24, 73, 80, 78, 61 plus 33 give these
    // characters.
    EXPECT_EQ(ASCII85({'M', 'a', 'n', ' '}), "9jqo^~>\r\n");
    EXPECT_EQ(ASCII85({0}, &counter), "!!~>\r\n");  // one byte: two characters
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(ASCII85({0, 0, 0}), "!!!!~>\r\n");  // zeros short of a full group are not "z"
    EXPECT_EQ(ASCII85({}), "~>\r\n");
}

TEST(Encoders, ASCII85LinesAndRoundTrip) {
    std::mt19937 random(3);
    for (size_t size : {1u, 4u, 59u, 60u, 61u, 500u}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        if (size >= 8) std::fill(data.begin(), data.begin() + 8, 0);  // some "z" groups
        int64_t counter = 0;
        const std::string text = ASCII85(data, &counter);
        EXPECT_EQ(DecodeASCII85(text), data) << size;
        size_t lineStart = 0, encoded = 0;
        for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", lineStart)) {
            std::string line = text.substr(lineStart, p - lineStart);
            if (line.ends_with("~>")) line.resize(line.size() - 2);  // the end marker follows the data
            // The limit applies to the data characters; the end marker may come on top.
            EXPECT_LT(line.size(), 80u) << size;
            encoded += line.size();
            lineStart = p + 2;
        }
        EXPECT_EQ(static_cast<int64_t>(encoded), counter);
        EXPECT_EQ(text.substr(text.size() - 4), "~>\r\n");
    }
}

TEST(Encoders, RunLength) {
    struct Case {
        std::vector<uint8_t> in, out;
    };
    // In the last case 129 stands for 128 copies, the longest run one pair can hold, and 255 for
    // the remaining two.
    const Case cases[] = {
        {{7, 7, 7}, {254, 7, 128}},
        {{1, 2, 3}, {2, 1, 2, 3, 128}},
        {{}, {128}},
        {{5}, {0, 5, 128}},
        {{1, 2, 2}, {1, 1, 2, 0, 2, 128}},  // a literal takes the first byte of a following run
        {std::vector<uint8_t>(130, 9), {129, 9, 255, 9, 128}},
    };
    for (const auto& c : cases) EXPECT_EQ(RunLength(c.in), c.out) << c.in.size();

    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> data(static_cast<size_t>(random() % 1000));
        // Odd rounds draw from three values and give many runs; even rounds draw from 256 and give
        // mostly literals.
        for (auto& b : data) b = static_cast<uint8_t>(random() % (round % 2 ? 3 : 256));
        EXPECT_EQ(DecodeRunLength(RunLength(data)), data);
    }
}

TEST(Helpers, FitIntoBox) {
    struct Case {
        int32_t w, h, maxW, maxH, outW, outH;
    };
    // The sides keep their ratio and small sizes grow: 10x20 becomes 50x100. A side that would
    // shrink below one pixel stays at 1, as for 1x1000 in a 10x10 box.
    for (const Case c : {Case{400, 200, 100, 100, 100, 50}, Case{1, 1000, 10, 10, 1, 10}, Case{10, 20, 100, 100, 50, 100},
                         Case{1000, 1, 10, 10, 10, 1}}) {
        int32_t w = -1, h = -1;
        IEFitIntoBox(c.w, c.h, c.maxW, c.maxH, w, h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
    // With a zero source side the outputs stay untouched, which the -7 makes visible.
    int32_t w = -7, h = -7;
    IEFitIntoBox(0, 10, 100, 100, w, h);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);

    // The third array differs in its last byte alone, so a comparison that stopped early would
    // call it equal.
    const uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3}, c[16] = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(IESameGUID(a, b));
    EXPECT_FALSE(IESameGUID(a, c));
}
