// The data of PNG text chunks: keys of every allowed length, the three kinds, and compressed text
// that is too long, cut short or checked wrong, with the bytes inflated on the way reported whatever
// the outcome (a caller's budget charges them).
#include "platform/graphics/pngtext.h"

#include "common/pngchunks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TPngTextResult;
using testpng::Deflated;

TEST(PngText, ChunkDataOfEveryKindAndDamage) {
    const std::string key79(79, 'k');
    const std::string text(100000, 't');
    const std::string packed = Deflated(text);
    std::string badChecksum = packed;
    badChecksum.back() = char(badChecksum.back() ^ 0x55);
    const std::string cut = packed.substr(0, packed.size() - 4);  // everything but the checksum
    const std::string z(2, '\0');                // the zero ending the key, method 0
    const std::string itxt("k\0\x01\0\0\0", 6);  // key, compressed, method 0, no language
    struct Case {
        const char* What;
        const char* Type;
        std::string Data;
        size_t Max;
        TPngTextResult Result;
        std::string Key;
        size_t ValueSize;
        size_t Inflated;
    } cases[] = {
        {"one-byte key", "tEXt", std::string("k\0v", 3), 10, TPngTextResult::Ok, "k", 1, 0},
        {"79-byte key", "tEXt", key79 + std::string(1, '\0') + "v", 10, TPngTextResult::Ok, key79, 1, 0},
        {"80-byte key", "tEXt", key79 + "k" + std::string(1, '\0') + "v", 10, TPngTextResult::Damaged, "", 0, 0},
        {"empty key", "tEXt", std::string("\0v", 2), 10, TPngTextResult::Damaged, "", 0, 0},
        {"79-byte key, compressed", "zTXt", key79 + z + packed, text.size(), TPngTextResult::Ok, key79, text.size(),
         text.size()},
        {"international, compressed", "iTXt", itxt + packed, text.size(),
         TPngTextResult::Ok, "k", text.size(), text.size()},
        {"at the bound", "tEXt", std::string("k\0vv", 4), 2, TPngTextResult::Ok, "k", 2, 0},
        {"one byte over the bound", "tEXt", std::string("k\0vvv", 5), 2, TPngTextResult::TooLong, "", 0, 0},
        {"compressed, over the bound", "zTXt", "k" + z + packed, text.size() - 1, TPngTextResult::TooLong, "", 0,
         text.size()},
        {"wrong checksum", "zTXt", "k" + z + badChecksum, text.size(), TPngTextResult::Damaged, "", 0, text.size()},
        {"stream cut short", "zTXt", "k" + z + cut, text.size(), TPngTextResult::Damaged, "", 0, text.size()},
        {"international, stream cut short", "iTXt", itxt + cut, text.size(),
         TPngTextResult::Damaged, "", 0, text.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        platform::TPngText out;
        size_t inflated = 12345;
        const auto* data = reinterpret_cast<const uint8_t*>(c.Data.data());
        EXPECT_EQ(platform::DecodePngTextChunk(reinterpret_cast<const uint8_t*>(c.Type), data, c.Data.size(), c.Max,
                                               out, &inflated),
                  c.Result);
        EXPECT_EQ(out.Key, c.Key);
        EXPECT_EQ(out.Value.size(), c.ValueSize);
        // Compressed text over the bound stops within one piece of inflating past it.
        if (c.Result == TPngTextResult::TooLong && c.Inflated > 0) {
            EXPECT_GE(inflated, c.Max);
            EXPECT_LE(inflated, c.Max + 16384);
        } else {
            EXPECT_EQ(inflated, c.Inflated);
        }
    }
    // The key alone, as the readers look it up before decoding.
    const std::string key80 = key79 + "k";
    for (const std::string& k : {key79, key80}) {
        const std::string data = k + std::string(1, '\0') + "v";
        EXPECT_EQ(platform::PngTextChunkKey(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                  k.size() <= 79 ? k : "");
    }
}

} // namespace
