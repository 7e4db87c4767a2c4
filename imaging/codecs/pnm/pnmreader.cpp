// The netpbm reader: a header of text tokens (comments collected on the way), then a raster of text
// values (P1 to P3) or binary samples (P4 to P6).
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iecoloradjust.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imaging {

namespace {

// Tokens of the header and the text rasters: runs of letters and digits; any other character
// separates them and is consumed; "#" starts a comment that runs to the end of the line.
class TTokenizer {
public:
    // Limit: the bytes it may read at most; beyond them the stream reads as ended.
    explicit TTokenizer(platform::TStream& Stream, int64_t Limit = INT64_MAX) : fStream(Stream), fLeft(Limit) {}

    // From now on every MiB read asks the stop of this thread's reads (IEAbortingOrStopAsked), and
    // the stream reads as ended once it is asked: a text raster of a large picture, or the blanks
    // between two of its values, is seconds of bytes.
    void AskStops(TProgressRec& Progress) { fProgress = &Progress; }

    int Get() {
        uint8_t c;
        if (fLeft <= 0) return -1;
        --fLeft;
        if (fProgress != nullptr && ++fSinceAsked >= kAskEvery) {
            fSinceAsked = 0;
            if (IEAbortingOrStopAsked(*fProgress)) return fLeft = 0, -1;
        }
        return fStream.Read(&c, 1) == 1 ? c : -1;
    }
    // The next token, empty at the end of the stream; comments are handed to Comment.
    template <typename OnComment>
    std::string Next(OnComment Comment) {
        std::string token;
        for (int c = Get(); c >= 0; c = Get()) {
            if (std::isalnum(c)) {
                token += char(c);
                continue;
            }
            if (c == '#') Comment(ReadComment());
            if (!token.empty()) break;
        }
        return token;
    }
    std::string Next() {
        return Next([](const std::string&) {});
    }

private:
    std::string ReadComment() {
        std::string text;
        for (int c = Get(); c >= 0 && c != '\r' && c != '\n'; c = Get()) text += char(c);
        return text;
    }
    static constexpr int64_t kAskEvery = 1 << 20;
    platform::TStream& fStream;
    int64_t fLeft;
    TProgressRec* fProgress = nullptr;
    int64_t fSinceAsked = 0;
};

// The bytes the content test looks at: the magic number, width and height with the comments and
// spaces between them. Without a limit, a file without letters or digits (a JPEG of comment
// segments) would be read to its end looking for the magic number.
constexpr int64_t kPXMHeaderBytes = 64 * 1024;

// Spaces and control characters trimmed at both ends.
std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && uint8_t(s[a]) <= ' ') ++a;
    while (b > a && uint8_t(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// A numeric token's value; -1 when it is not a number or too large.
int64_t Number(const std::string& t) {
    if (t.empty() || t.size() > 10) return -1;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v <= INT32_MAX ? v : -1;
}

uint8_t Scale8(int64_t v, int64_t Max) { return uint8_t(std::min<int64_t>(platform::Trunc(v / (long double)Max * 255), 255)); }

} // namespace

void ReadPXMStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview) {
    TIEBufferedReadStream in(Stream, 65536);
    TTokenizer tokens(in);
    IOParams.PXM_Comments.clear();
    auto comment = [&](const std::string& c) { IOParams.PXM_Comments.push_back(Trimmed(c)); };
    const std::string magic = tokens.Next(comment);
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return Progress.SetAborting();
    const int kind = magic[1] - '0';
    const bool bilevel = kind == 1 || kind == 4;
    const int64_t w = Number(tokens.Next(comment));
    const int64_t h = w > 0 ? Number(tokens.Next(comment)) : -1;
    if (w <= 0 || h <= 0) return Progress.SetAborting();
    const int64_t maxValue = bilevel ? 1 : Number(tokens.Next(comment));
    if (maxValue <= 0 || maxValue > 65535) return Progress.SetAborting();
    IOParams.FreeColorMap();
    IOParams.Width = IOParams.OriginalWidth = int32_t(w);
    IOParams.Height = IOParams.OriginalHeight = int32_t(h);
    IOParams.SetDpiX(GlobalSettingsInstance()->DefaultDPIX);
    IOParams.SetDpiY(GlobalSettingsInstance()->DefaultDPIY);
    IOParams.SetDpiUnstated();  // a PNM file has no resolution
    const bool wide = maxValue > 255;
    const int samples = kind == 3 || kind == 6 ? 3 : 1;
    IOParams.BitsPerSample = bilevel ? 1 : wide && kind >= 5 ? 16 : 8;
    IOParams.SamplesPerPixel = samples;
    if (Preview || Bitmap == nullptr) return;

    // What the raster must at least hold: a character per text value, the rows of a binary one.
    const int64_t sampleBytes = wide ? 2 : 1;
    const int64_t rowNeed = kind == 4 ? (w + 7) / 8 : kind >= 5 ? w * samples * sampleBytes : w * samples;
    if (rowNeed > (in.GetSize() - in.GetPosition()) / h) return Progress.SetAborting();

    const bool native = IOParams.IsNativePixelFormat && wide && kind >= 5;
    const TIEPixelFormat format = bilevel ? TIEPixelFormat::ie1g
                                  : native ? (kind == 5 ? TIEPixelFormat::ie16g : TIEPixelFormat::ie48RGB)
                                           : TIEPixelFormat::ie24RGB;
    if (!Bitmap->Allocate(int32_t(w), int32_t(h), format)) return Progress.SetAborting();
    Progress.per1 = 100.0 / h;
    tokens.AskStops(Progress);
    std::vector<uint8_t> raw(static_cast<size_t>(kind == 4 ? (w + 7) / 8 : w * samples * sampleBytes));
    bool complete = true;
    // Rows after a cut or a stop are blank, and so is the rest of a text row cut short.
    TIEUnreadRows unread(*Bitmap);
    for (int32_t y = 0; y < h && complete; ++y) {
        Progress.Report(static_cast<int32_t>(platform::Trunc(y * Progress.per1)));
        // A large picture is seconds of rows: each asks the stop of this thread's reads.
        if (IEAbortingOrStopAsked(Progress)) return;
        uint8_t* dst = Bitmap->GetScanLine(y);
        if (kind >= 4) {
            if (in.Read(raw.data(), int64_t(raw.size())) != int64_t(raw.size())) {
                complete = false;
                break;
            }
        }
        if (kind == 1) {
            std::memset(dst, 0, size_t(w + 7) / 8);
            for (int64_t x = 0; x < w && complete;) {
                const int c = tokens.Get();
                if (c < 0) complete = false;
                if (c == '0') dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
                if (c == '0' || c == '1') ++x;
            }
        } else if (kind == 2 || kind == 3) {
            for (int64_t i = 0; i < w * samples && complete; ++i) {
                const int64_t v = Number(tokens.Next());
                if (v < 0) {
                    complete = false;
                    IEBlankRowTail(*Bitmap, y, (i / samples) * 3);  // from the pixel the values ended in
                    unread.Written(y + 1);
                    break;
                }
                const uint8_t s = Scale8(v, maxValue);
                if (kind == 2)
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = s;
                else
                    dst[(i / 3) * 3 + 2 - i % 3] = s;  // red, green, blue into blue, green, red
            }
        } else if (kind == 4) {
            for (size_t i = 0; i < raw.size(); ++i) dst[i] = uint8_t(~raw[i]);  // 1 is black in the file
        } else {
            for (int64_t i = 0; i < w * samples; ++i) {
                const int64_t v = wide ? (raw[2 * size_t(i)] << 8 | raw[2 * size_t(i) + 1]) : raw[size_t(i)];
                const int64_t x = i / samples, c = samples == 3 ? 2 - i % 3 : 0;  // channel in BGR order
                if (format == TIEPixelFormat::ie16g) {
                    IEStoreAt(dst, x, uint16_t(std::min<int64_t>(platform::Trunc(v / (long double)maxValue * 65535), 65535)));
                } else if (format == TIEPixelFormat::ie48RGB) {
                    IEStoreAt(dst, i, uint16_t(v));  // red, green, blue as in the file, unscaled
                } else if (samples == 1) {
                    dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = maxValue == 255 ? uint8_t(v) : Scale8(v, maxValue);
                } else {
                    dst[3 * x + c] = maxValue == 255 ? uint8_t(v) : Scale8(v, maxValue);
                }
            }
        }
        if (complete || kind == 1) unread.Written(y + 1);  // a bilevel text row starts cleared
    }
    if (!complete) Progress.SetAborting();
}

bool IsPXM(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    bool result = false;
    {
        TIEBufferedReadStream in(Stream, 512);
        TTokenizer tokens(in, kPXMHeaderBytes);
        int count = 0;
        auto next = [&] { return ++count > 501 ? std::string() : tokens.Next(); };
        const std::string magic = next();
        if (magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
            const int64_t w = Number(next()), h = Number(next());
            result = w > 0 && h > 0;
        }
    }
    Stream.SetPosition(pos);
    return result;
}

} // namespace imaging
