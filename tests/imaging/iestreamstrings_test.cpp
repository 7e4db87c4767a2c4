/*
 * Checks how strings and string lists are stored in a stream and read back, as UTF-8 or as UTF-16.
 * A length or count comes first and nothing marks the type, so values must be loaded in the order
 * and with the variant they were saved with. Damaged lengths have to end in a read error, both on
 * streams that know their size and on one that can only be read forward.
 */
#include "imaging/container/iestreamstrings.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

using namespace imaging;

TEST(StreamStrings, LayoutAndRoundTrip) {
    platform::TMemoryStream stream;
    IESaveStringToStreamW(stream, "ab");
    // The length is four bytes, lowest first, and counts UTF-16 units: 2 here, followed by two
    // bytes for each letter.
    EXPECT_EQ(stream.Data(), (std::vector<uint8_t>{2, 0, 0, 0, 0x61, 0, 0x62, 0}));

    stream.Clear();
    IESaveStringToStream(stream, "");
    // An empty string still writes its length, so the reader finds a value there.
    EXPECT_EQ(stream.Data(), (std::vector<uint8_t>{0, 0, 0, 0}));

    stream.Clear();
    // The last character takes four bytes in UTF-8 and two units in UTF-16, so the text has length
    // 10 in one form and 7 in the other.
    const std::string text = "K\xC3\xB6ln \xF0\x9F\x93\xB7";  // non-ASCII and a character beyond 16 bits
    IESaveStringToStream(stream, text);
    IESaveStringToStreamW(stream, text);
    const std::vector<std::string> list = {"one", "", "Stra\xC3\x9F" "e"};
    IESaveStringListToStream(stream, list);

    stream.SetPosition(0);
    std::string a, w;
    // The old entry must be gone after loading, since the list is compared as a whole.
    std::vector<std::string> back = {"stale"};
    IELoadStringFromStream(stream, a);
    IELoadStringFromStreamW(stream, w);
    IELoadStringListFromStream(stream, back);
    EXPECT_EQ(a, text);
    EXPECT_EQ(w, text);
    EXPECT_EQ(back, list);
    // Ending exactly at the end shows that each loader consumed just what its saver wrote.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST(StreamStrings, DamagedLengthsAreRejected) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int kind;  // 0 string, 1 UTF-16 string, 2 list
    };
    const Case cases[] = {
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0},
        {"length beyond the rest", {5, 0, 0, 0, 'a', 'b'}, 0},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F}, 0},
        {"UTF-16 length counts units, not bytes", {2, 0, 0, 0, 'a', 0, 'b'}, 1},
        {"length cut off", {1, 0}, 0},
        {"huge list count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 2},
        {"list shorter than its count", {2, 0, 0, 0, 1, 0, 0, 0, 'x'}, 2},
    };
    // In the UTF-16 case, for example, 2 units need four bytes but only three follow, while a
    // check counting bytes would let it pass.
    for (const auto& c : cases) {
        platform::TMemoryStream stream(c.bytes);
        std::string s;
        std::vector<std::string> list;
        switch (c.kind) {
            case 0: EXPECT_THROW(IELoadStringFromStream(stream, s), platform::EReadError) << c.what; break;
            case 1: EXPECT_THROW(IELoadStringFromStreamW(stream, s), platform::EReadError) << c.what; break;
            default: EXPECT_THROW(IELoadStringListFromStream(stream, list), platform::EReadError) << c.what; break;
        }
    }
}

namespace {
// A stream that cannot tell its size or position, like a decompression stream.
class ForwardOnlyStream : public platform::TStream {
public:
    explicit ForwardOnlyStream(std::vector<uint8_t> data) : fData(std::move(data)) {}
    int64_t Read(void* buffer, int64_t count) override {
        // Limited to what is left, so it returns 0 once the data is used up.
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(fData.size() - fPos));
        std::copy_n(fData.begin() + static_cast<std::ptrdiff_t>(fPos), n, static_cast<uint8_t*>(buffer));
        fPos += static_cast<size_t>(n);
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // Failing every seek leaves the loader no way to compare a length with the bytes remaining.
    int64_t Seek(int64_t, platform::TSeekOrigin) override { return -1; }

private:
    std::vector<uint8_t> fData;
    size_t fPos = 0;
};
} // namespace

TEST(StreamStrings, StreamOfUnknownSize) {
    ForwardOnlyStream good({3, 0, 0, 0, 'a', 'b', 'c'});
    std::string s;
    IELoadStringFromStream(good, s);
    EXPECT_EQ(s, "abc");

    ForwardOnlyStream shortStream({0xFF, 0xFF, 0xFF, 0x7F, 'a'});  // 2 GB announced, 1 byte there
    // The announced length cannot be checked in advance here, so the error has to come from the
    // data running out.
    EXPECT_THROW(IELoadStringFromStream(shortStream, s), platform::EReadError);
}
