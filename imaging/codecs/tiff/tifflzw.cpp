#include "imaging/codecs/tiff/tifflzw.h"

#include "imaging/codecs/lzwhash.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iestreamroutines.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;

// ---------------------------------------------------------------------------------------------
// Decoder

// The string table keeps each entry as its prefix code and last byte: a string is rebuilt by walking
// the prefix chain backwards from its known length, so long strings cost no extra storage.
struct TLZWDecoder {
    const uint8_t* Data = nullptr;
    int64_t DataBits = 0;  // 8 x the caller's length: no code is read past it
    int64_t BitPos = 0;
    int32_t LineSize = 0;
    bool Reverse = false;  // fill order 2

    std::vector<uint8_t> Out;  // the line, plus the bytes of the last string beyond it
    int64_t Count = 0;         // bytes decoded into Out

    int32_t Prev = -1;
    int32_t NextFree = kFirstFree;
    int32_t Width = 9;
    bool Error = false;
    bool Finished = false;  // end-of-information or the end of the data was reached: later lines are zeros

    std::array<uint16_t, kTableSize> Prefix{};
    std::array<uint8_t, kTableSize> Suffix{};
    std::array<uint8_t, kTableSize> First{};
    std::array<uint16_t, kTableSize> Length{};

    TLZWDecoder() {
        for (int32_t i = 0; i < 256; ++i) {
            Suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            First[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            Length[static_cast<size_t>(i)] = 1;
        }
    }

    // The next code, or -1 when fewer than Width bits are left.
    int32_t ReadCode() {
        if (BitPos + Width > DataBits) return -1;
        const int64_t byte = BitPos >> 3;
        const int64_t bytes = (DataBits >> 3) - byte;  // >= 2: a code of 9..12 bits spans at most 3 bytes
        uint32_t v = 0;
        for (int64_t i = 0; i < 4; ++i) {
            uint8_t b = i < bytes ? Data[byte + i] : 0;
            if (Reverse) IEReverseByteBits(b);
            v = (v << 8) | b;
        }
        v <<= (BitPos & 7);
        BitPos += Width;
        return static_cast<int32_t>(v >> (32 - Width));
    }

    void Restart() {
        NextFree = kFirstFree;
        Width = 9;
    }

    // Appends the string of Code (an existing entry) to Out.
    void Emit(int32_t Code) {
        const int32_t len = Length[static_cast<size_t>(Code)];
        if (static_cast<int64_t>(Out.size()) < Count + len) Out.resize(static_cast<size_t>(Count + len));
        uint8_t* p = Out.data() + Count + len;
        for (int32_t c = Code; p > Out.data() + Count; c = Prefix[static_cast<size_t>(c)]) *--p = Suffix[static_cast<size_t>(c)];
        Count += len;
    }

    // Adds Prev's string + Byte; false when the table would pass its 4096 entries.
    bool AddEntry(uint8_t Byte) {
        if (NextFree >= kTableSize) return false;
        const size_t e = static_cast<size_t>(NextFree);
        Prefix[e] = static_cast<uint16_t>(Prev);
        Suffix[e] = Byte;
        First[e] = First[static_cast<size_t>(Prev)];
        Length[e] = static_cast<uint16_t>(Length[static_cast<size_t>(Prev)] + 1);
        ++NextFree;
        // One code earlier than plain LZW, as TIFF writers do.
        if (NextFree == 511) Width = 10;
        else if (NextFree == 1023) Width = 11;
        else if (NextFree == 2047) Width = 12;
        return true;
    }

    // Decodes until LineSize bytes are available; false on a table error.
    bool DecodeLine() {
        // Bytes decoded past the previous line start this one.
        if (Count > LineSize) {
            std::memmove(Out.data(), Out.data() + LineSize, static_cast<size_t>(Count - LineSize));
            Count -= LineSize;
        } else {
            Count = 0;
        }
        while (Count < LineSize && !Finished) {
            int32_t code = ReadCode();
            if (code < 0 || code == kEndCode) {
                Finished = true;
                break;
            }
            if (code == kClearCode) {
                Restart();
                do code = ReadCode();
                while (code == kClearCode);
                if (code < 0 || code == kEndCode) {
                    Finished = true;
                    break;
                }
                if (code >= kFirstFree) return false;
                Emit(code);
                Prev = code;
                continue;
            }
            if (code > NextFree || (code >= kFirstFree && Prev < 0)) break;  // not in the table: the line ends
            if (Prev < 0) {  // data that does not start with a clear code
                Emit(code);
                Prev = code;
                continue;
            }
            if (code == NextFree) {
                if (!AddEntry(First[static_cast<size_t>(Prev)])) return false;
                Emit(code);
            } else {
                Emit(code);
                if (!AddEntry(First[static_cast<size_t>(code)])) return false;
            }
            Prev = code;
        }
        // A line cut short keeps its decoded bytes and is completed with zeros.
        if (Count < LineSize) {
            if (static_cast<int64_t>(Out.size()) < LineSize) Out.resize(static_cast<size_t>(LineSize));
            std::memset(Out.data() + Count, 0, static_cast<size_t>(LineSize - Count));
            Count = LineSize;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Encoder: hashed LZW (lzwhash.h), codes most significant bit first.

// Bytes collected before one write: the streams under a writer are unbuffered files, so a small
// buffer costs a system call every few hundred bytes.
constexpr int32_t kOutBufSize = 65536;

// The coding state that changes with every code. Encode works on a local copy of it: the bytes it
// stores could otherwise alias every member and keep them out of registers.
struct TLZWCodeState {
    uint64_t Pending = 0;  // bits not yet written, from the highest bit down; the bits below are 0
    int32_t Bits = 0;      // how many (fewer than 8 between codes)
    int32_t Prefix = -1;   // -1 until the first byte
    int32_t Width = 9;
    // The next free code at which a code written widens the codes (9 to 11 bits wide), or at which
    // the table is full and starts again (12 bits).
    int32_t Limit = 511;
    int32_t NextFree = kFirstFree;

    // Appends Code, Count bits wide, with one 8-byte store at Out (which needs that room) and moves
    // Out on by the bytes completed: no loop over the bytes, whose count changes from code to code.
    void Append(uint32_t Code, int32_t Count, uint8_t*& Out) {
        Pending |= static_cast<uint64_t>(Code) << (64 - Bits - Count);
        Bits += Count;
        uint64_t bytes = Pending;
        if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
        std::memcpy(Out, &bytes, sizeof bytes);
        Out += Bits >> 3;
        Pending <<= Bits & ~7;
        Bits &= 7;
    }
    // Puts Code at the current width, then widens the codes when the table needs it (outside the
    // coding loop: the first clear code and the end of a strip).
    void Put(uint32_t Code, uint8_t*& Out) {
        Append(Code, Width, Out);
        if (Width < 12 && NextFree >= Limit) Widen();
    }
    void Widen() {
        ++Width;
        Limit = Width == 12 ? 4094 : (1 << Width) - 1;
    }
};

} // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* CompBuf, int64_t CompLen, int32_t LineSize, void*& Id, int32_t FillOrder) {
    auto* state = static_cast<TLZWDecoder*>(Id);
    if (CompBuf == nullptr) {
        delete state;
        Id = nullptr;
        return nullptr;
    }
    if (state == nullptr) {
        if (LineSize <= 0) return nullptr;
        state = new TLZWDecoder;
        state->Data = CompBuf;
        state->DataBits = CompLen > 0 ? CompLen * 8 : 0;
        state->LineSize = LineSize;
        state->Reverse = FillOrder == 2;
        state->Out.resize(static_cast<size_t>(LineSize) + 1);
        Id = state;
    }
    if (state->Error) return nullptr;
    if (!state->DecodeLine()) {
        state->Error = true;
        return nullptr;
    }
    return state->Out.data();
}

// The coder's state that lives from strip to strip.
struct TTIFFLZWEncoder::TState {
    platform::TStream* Stream = nullptr;
    bool Started = false;   // the strip's clear code went out
    bool Aborting = false;  // a short write: nothing more is written in this strip

    std::array<uint8_t, kOutBufSize + 32> OutBuf;  // room for the 8-byte stores of two codes past the flush mark
    int32_t OutLen = 0;

    TLZWHashTable Table;
    TLZWCodeState Code;

    void FlushBuffer() {
        if (OutLen > 0 && !Aborting) IEWriteChecked(*Stream, Aborting, OutBuf.data(), OutLen);
        OutLen = 0;
    }

    void WriteCode(int32_t C) {
        uint8_t* out = OutBuf.data() + OutLen;
        Code.Put(static_cast<uint32_t>(C), out);
        OutLen = static_cast<int32_t>(out - OutBuf.data());
        if (OutLen >= kOutBufSize) FlushBuffer();
    }

    void Encode(const uint8_t* Data, int64_t Len) {
        int64_t i = 0;
        if (Code.Prefix < 0) {
            if (Len <= 0) return;
            Code.Prefix = Data[0];
            i = 1;
        }
        TLZWCodeState s = Code;
        uint8_t* const base = OutBuf.data();
        uint8_t* out = base + OutLen;
        for (; i < Len; ++i) {
            const int32_t c = Data[i];
            int32_t slot = 0;
            const int32_t code = Table.Find(s.Prefix, c, slot);
            if (code >= 0) {
                s.Prefix = code;
                continue;
            }
            s.Append(static_cast<uint32_t>(s.Prefix), s.Width, out);
            if (s.NextFree < s.Limit) {
                Table.Add(slot, s.Prefix, c, s.NextFree++);
            } else if (s.Width < 12) {
                s.Widen();
                Table.Add(slot, s.Prefix, c, s.NextFree++);
            } else {
                // The table is full: a clear code at 12 bits, and the codes start again.
                Table.Clear();
                s.Append(kClearCode, 12, out);
                s.Width = 9, s.Limit = 511, s.NextFree = kFirstFree;
            }
            s.Prefix = c;
            if (out - base >= kOutBufSize) {
                OutLen = static_cast<int32_t>(out - base);
                FlushBuffer();
                out = base;
            }
        }
        Code = s;
        OutLen = static_cast<int32_t>(out - base);
    }

    void EndStrip() {
        if (Code.Prefix >= 0) WriteCode(Code.Prefix);
        WriteCode(kEndCode);
        if (Code.Bits > 0) OutBuf[static_cast<size_t>(OutLen++)] = static_cast<uint8_t>(Code.Pending >> 56);
        FlushBuffer();
    }
};

TTIFFLZWEncoder::TTIFFLZWEncoder() : f(std::make_unique<TState>()) {}
TTIFFLZWEncoder::~TTIFFLZWEncoder() = default;

void TTIFFLZWEncoder::Add(const uint8_t* Data, int64_t Len, platform::TStream& Stream) {
    f->Stream = &Stream;
    if (!f->Started) {
        f->Started = true;
        f->WriteCode(kClearCode);
    }
    f->Encode(Data, Len);
}

bool TTIFFLZWEncoder::Finish(platform::TStream& Stream) {
    if (!f->Started) return true;  // a strip without data has no code stream
    f->Stream = &Stream;
    f->EndStrip();
    const bool ok = !f->Aborting;
    f->Started = f->Aborting = false;
    f->Code = {};
    f->Table.Clear();
    return ok;
}

void TIFFLZWCompress(const uint8_t* indata, int32_t inputlen, platform::TStream& outstream, void*& id) {
    auto* coder = static_cast<TTIFFLZWEncoder*>(id);
    if (indata == nullptr) {
        if (coder != nullptr) {
            coder->Finish(outstream);
            delete coder;
        }
        id = nullptr;
        return;
    }
    if (coder == nullptr) {
        coder = new TTIFFLZWEncoder;
        id = coder;
    }
    coder->Add(indata, inputlen, outstream);
}

} // namespace imaging
