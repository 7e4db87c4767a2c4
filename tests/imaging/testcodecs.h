#pragma once
// Test codecs for the input/output component: every file type registered here reads and writes a
// tiny format of its own — "TC", the file type byte, width and height bytes, then 24-bit pixels — and
// records each call, so a test can tell which entry point a road reached and with what.
#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Takes file types' codec rows out of the table for a test and puts them back afterwards: a test
// before it in the same process may have started the library, which registers the built-in codecs.
class SetAsideCodecs {
public:
    explicit SetAsideCodecs(const std::vector<int32_t>& FileTypes) {
        for (int32_t t : FileTypes) {
            if (const imaging::TIECodecEntry* e = imaging::IEFindCodec(t)) fSaved.emplace_back(t, *e);
            imaging::IEUnregisterCodec(t);
        }
    }
    ~SetAsideCodecs() {
        for (auto& [type, entry] : fSaved) imaging::IERegisterCodec(type, std::move(entry));
    }
    SetAsideCodecs(const SetAsideCodecs&) = delete;
    SetAsideCodecs& operator=(const SetAsideCodecs&) = delete;

    // Every file type of the library's own codecs.
    static std::vector<int32_t> BuiltInTypes() {
        std::vector<int32_t> types;
        for (int32_t t = 1; t <= imaging::ieftHDP; ++t) types.push_back(t);
        return types;
    }

private:
    std::vector<std::pair<int32_t, imaging::TIECodecEntry>> fSaved;
};

struct TCodecCall {
    int32_t FileType = 0;
    bool Write = false;            // a writer call (else a reader call)
    bool Preview = false;
    bool HasBitmap = false;
    int64_t DataSize = 0;
    bool IgnoreAlpha = false;
    bool RelativeBase = false;
    imaging::TIEPixelFormat PixelFormat = imaging::TIEPixelFormat::ienull;  // of the bitmap given to a writer
    bool HasMask = false;          // the writer got an alpha mask
    int64_t Position = 0;          // of the stream when called
};

class TestCodecs {
public:
    // The codecs the table held for these types come back when the test codecs go.
    explicit TestCodecs(std::initializer_list<int32_t> FileTypes) : fTypes(FileTypes), fAside(fTypes) {
        for (int32_t t : fTypes) {
            imaging::TIECodecEntry e;
            e.Read = [this, t](platform::TStream& s, imaging::TIEBitmap* b, imaging::TIOParamsVals& p,
                               imaging::TProgressRec& pr, bool preview, imaging::TIECodecReadContext& c) {
                Read(t, s, b, p, pr, preview, c);
            };
            e.Write = [this, t](platform::TStream& s, imaging::TIEBitmap* b, imaging::TIOParamsVals& p,
                                imaging::TProgressRec& pr, const imaging::TIEMask* m) { Write(t, s, b, p, pr, m); };
            e.Test = [t](platform::TStream& s) {
                const int64_t pos = s.GetPosition();
                uint8_t h[3] = {};
                const bool ok = s.Read(h, 3) == 3 && h[0] == 'T' && h[1] == 'C' && h[2] == t;
                s.Seek(pos, platform::TSeekOrigin::soBeginning);
                return ok;
            };
            imaging::IERegisterCodec(t, std::move(e));
        }
    }
    ~TestCodecs() {
        for (int32_t t : fTypes) imaging::IEUnregisterCodec(t);
    }
    TestCodecs(const TestCodecs&) = delete;
    TestCodecs& operator=(const TestCodecs&) = delete;

    // The bytes of a w x h image of the given type; pixel i has the value i in all three channels.
    static std::string Image(int32_t FileType, uint8_t Width = 2, uint8_t Height = 2) {
        std::string s = {'T', 'C', static_cast<char>(FileType), static_cast<char>(Width), static_cast<char>(Height)};
        for (int i = 0; i < Width * Height * 3; ++i) s.push_back(static_cast<char>(i / 3));
        return s;
    }

    std::vector<TCodecCall> Calls;
    bool FailWrites = false;   // writers write part of the image, then abort
    bool AlphaOnRead = false;  // readers deliver an alpha mask of 7s
    int32_t ImageCount = 3;    // what readers report as pages or frames

private:
    void Read(int32_t t, platform::TStream& s, imaging::TIEBitmap* b, imaging::TIOParamsVals& p,
              imaging::TProgressRec& pr, bool preview, imaging::TIECodecReadContext& c) {
        Calls.push_back({t, false, preview, b != nullptr, c.DataSize, c.IgnoreAlpha, c.RelativeBase,
                         imaging::TIEPixelFormat::ienull, false, s.GetPosition()});
        uint8_t h[5] = {};
        if (s.Read(h, 5) != 5 || h[0] != 'T' || h[1] != 'C' || h[2] != t) {
            pr.SetAborting();
            return;
        }
        p.Width = h[3];
        p.Height = h[4];
        c.ImageCount = ImageCount;
        if (preview) return;
        b->Allocate(h[3], h[4], imaging::TIEPixelFormat::ie24RGB);
        for (int y = 0; y < h[4]; ++y)
            if (s.Read(b->GetScanLine(y), h[3] * 3) != h[3] * 3) {
                pr.SetAborting();
                return;
            }
        if (AlphaOnRead) {
            c.AlphaMask = std::make_unique<imaging::TIEMask>();
            c.AlphaMask->AllocateBits(h[3], h[4], 8);
            c.AlphaMask->Fill(7);
        }
    }

    void Write(int32_t t, platform::TStream& s, imaging::TIEBitmap* b, imaging::TIOParamsVals&,
               imaging::TProgressRec& pr, const imaging::TIEMask* m) {
        Calls.push_back({t, true, false, b != nullptr, 0, false, false, b->GetPixelFormat(), m != nullptr,
                         s.GetPosition()});
        const uint8_t w = static_cast<uint8_t>(b->GetWidth()), h = static_cast<uint8_t>(b->GetHeight());
        const uint8_t head[5] = {'T', 'C', static_cast<uint8_t>(t), w, h};
        s.WriteBuffer(head, 5);
        if (FailWrites) {
            pr.SetAborting();
            return;
        }
        const std::vector<uint8_t> row(static_cast<size_t>(w) * 3, 0);
        for (int y = 0; y < h; ++y) {
            const bool rgb = b->GetPixelFormat() == imaging::TIEPixelFormat::ie24RGB;
            s.WriteBuffer(rgb ? b->GetScanLine(y) : row.data(), w * 3);
        }
    }

    std::vector<int32_t> fTypes;
    SetAsideCodecs fAside;
};
