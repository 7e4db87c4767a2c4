/*
 * Supplies the code tables, decoding trees and bit search for CCITT fax images. The bit strings of
 * each colour are turned into a constant table that gives the code for a run, and CCITTBuildTrees
 * turns both tables into binary trees that lead from bits back to a table entry. The trees are
 * shared global state: they must be built before Tree returns anything but null, and
 * CCITTFreeTrees empties them again. FindBit needs neither tables nor trees and finds where the
 * next pixel of a given value lies in a packed row.
 */
#include "imaging/codecs/tiff/ccitt.h"

#include "imaging/codecs/tiff/ccittcodes.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace imaging {

namespace ccitt {

namespace {

// The codes of T.4, written as bit strings.
constexpr std::string_view kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// Entry i stands for a run of (i + 1) * 64 white pixels, from 64 up to 1728.
constexpr std::string_view kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// The index is the run length, so the shortest codes, 11 and 10, belong to black runs of 2 and 3.
constexpr std::string_view kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Runs step by 64 as in the white make-up table, so the order of the entries matters.
constexpr std::string_view kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};

// Make-up codes 1792..2560, the same for both colours.
constexpr std::string_view kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// The length is kept beside the value because leading zeros count: white runs 1 and 2, 000111 and
// 0111, both have the value 7 and differ only in length.
constexpr TCode FromBits(std::string_view Bits, int32_t Run) {
    uint32_t v = 0;
    for (char c : Bits) v = (v << 1) | (c == '1' ? 1u : 0u);
    return TCode{static_cast<uint8_t>(Bits.size()), v, Run};
}

// Joins the terminating, make-up and extended codes of one colour with the entries for line ends.
// A terminating code's index equals its run; make-up codes carry their run in the entry.
constexpr std::array<TCode, kCodeCount> MakeTable(const std::string_view (&Terminating)[64],
                                                  const std::string_view (&MakeUp)[27]) {
    std::array<TCode, kCodeCount> t{};
    for (int32_t i = 0; i < 64; ++i) t[static_cast<size_t>(i)] = FromBits(Terminating[i], i);
    for (int32_t i = 0; i < 27; ++i) t[static_cast<size_t>(kFirstMakeUp + i)] = FromBits(MakeUp[i], (i + 1) * 64);
    // The last of the 13 entries stands for 1792 + 12 * 64 = 2560 pixels.
    for (int32_t i = 0; i < 13; ++i)
        t[static_cast<size_t>(kFirstExtMakeUp + i)] = FromBits(kExtendedMakeUp[i], 1792 + i * 64);
    // The end-of-line code is eleven zeros and a one, hence length 12 and value 1.
    t[kEOLEntry] = TCode{12, 1, kRunEOL};
    // These three entries have eight to ten zeros before the one, too few for an end of line, and
    // are marked as something to skip.
    t[105] = TCode{9, 1, kRunSkip};
    t[106] = TCode{10, 1, kRunSkip};
    t[107] = TCode{11, 1, kRunSkip};
    // Longer rows of zeros before the one still count as an end of line, which allows for fill
    // bits. Entry 108 has length 13, and each later one has one zero more.
    for (int32_t i = 108; i < kCodeCount; ++i) t[static_cast<size_t>(i)] = TCode{static_cast<uint8_t>(i - 95), 1, kRunEOL};
    return t;
}

constexpr std::array<TCode, kCodeCount> kWhiteCodes = MakeTable(kWhiteTerminating, kWhiteMakeUp);
constexpr std::array<TCode, kCodeCount> kBlackCodes = MakeTable(kBlackTerminating, kBlackMakeUp);

// Index 0 is white and 1 is black.
std::vector<TNode> gTrees[2];

// Adds each code as a path from the root, one node per bit. Children are held as indexes, which
// stay valid when the vector moves its nodes while growing.
void BuildTree(std::vector<TNode>& Tree, const std::array<TCode, kCodeCount>& Codes) {
    // Starts again from a lone root, so building twice does not leave old nodes behind.
    Tree.assign(1, TNode{kNoLeaf, {-1, -1}});
    for (int32_t j = 0; j < kCodeCount; ++j) {
        const TCode& c = Codes[static_cast<size_t>(j)];
        int32_t node = 0;
        // Codes are walked from their highest bit down, the order in which their bit strings are
        // written.
        for (int32_t b = c.Len - 1; b >= 0; --b) {
            const int32_t bit = (c.Code >> b) & 1;
            if (Tree[static_cast<size_t>(node)].Child[bit] < 0) {
                // The size before push_back is the index the new node will get, so the link has to
                // be set first.
                Tree[static_cast<size_t>(node)].Child[bit] = static_cast<int32_t>(Tree.size());
                Tree.push_back(TNode{kNoLeaf, {-1, -1}});
            }
            node = Tree[static_cast<size_t>(node)].Child[bit];
        }
        // The node holds the position in the table, not the run, so a decoder looks up the run in
        // CodeTable for the same colour.
        Tree[static_cast<size_t>(node)].Value = j;
    }
}

} // namespace

const std::array<TCode, kCodeCount>& CodeTable(bool Black) { return Black ? kBlackCodes : kWhiteCodes; }

// The pointer is to the root and holds only until the trees are next built or freed.
const TNode* Tree(bool Black) {
    const std::vector<TNode>& t = gTrees[Black ? 1 : 0];
    return t.empty() ? nullptr : t.data();
}

// Returns the first position at or after From whose pixel equals Bit, or Width when there is none.
// The leftmost pixel is the top bit of its byte. For the bytes FF FF 0F, Width 20 and From 3, a
// search for a zero bit checks 3 to 7 singly, skips the second byte and returns 16.
int32_t FindBit(const uint8_t* Row, int32_t Width, int32_t From, bool Bit) {
    int32_t x = From < 0 ? 0 : From;
    const uint8_t skip = Bit ? 0x00 : 0xFF;  // a byte holding no bit of the wanted value
    // Single bits up to a byte boundary, then whole 8-byte and 1-byte groups, then single bits.
    while (x < Width && (x & 7) != 0) {
        if (((Row[x >> 3] >> (7 - (x & 7))) & 1) == static_cast<int>(Bit)) return x;
        ++x;
    }
    const uint64_t skip64 = Bit ? 0 : ~uint64_t{0};
    while (x + 64 <= Width) {
        // Copied with memcpy because the row position need not be aligned for 8 bytes. Byte order
        // does not matter, as the value is only compared with all zeros or all ones.
        uint64_t v;
        std::memcpy(&v, Row + (x >> 3), sizeof v);
        if (v != skip64) break;
        x += 64;
    }
    while (x + 8 <= Width && Row[x >> 3] == skip) x += 8;
    // Either the current byte holds the wanted bit or fewer than 8 pixels are left, so this takes
    // at most eight steps and ignores bits past Width.
    while (x < Width) {
        if (((Row[x >> 3] >> (7 - (x & 7))) & 1) == static_cast<int>(Bit)) return x;
        ++x;
    }
    return Width;
}

} // namespace ccitt

void CCITTBuildTrees() {
    ccitt::BuildTree(ccitt::gTrees[0], ccitt::kWhiteCodes);
    ccitt::BuildTree(ccitt::gTrees[1], ccitt::kBlackCodes);
}

void CCITTFreeTrees() {
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    for (auto& t : ccitt::gTrees) std::vector<ccitt::TNode>().swap(t);
}

} // namespace imaging
