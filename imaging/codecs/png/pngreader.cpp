// The PNG reader: libpng decodes, and rows go straight into the bitmap wherever the layouts agree
// (8-bit RGB as blue-green-red, 8-bit grey, 1-bit grey), so the common cases need no copy.
//
// libpng reports errors by longjmp to the setjmp of the phase that called it. The phases below hold
// only plain data in their frames, and the callbacks never let a C++ exception into libpng.
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/png/pngcommon.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/params/ioparams.h"
#include "platform/graphics/pngtext.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/streams.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

namespace {

// libpng asks for every chunk's header, data and checksum apart: read straight from a file, a file
// of millions of small chunks would cost several system calls each. The reader's view of the
// stream buffers this much (less for a smaller stream).
constexpr int64_t kReadBufferBytes = 64 * 1024;

// The stream libpng reads from, with its end, so that a chunk header can be checked against what
// the stream still holds.
struct TPngSource {
    platform::TStream* stream = nullptr;
    int64_t end = -1;  // below zero: unknown
};

// True when the chunk whose header was just read cannot fit in what is left of the stream. libpng
// allocates an ancillary chunk's whole declared length (up to 2 GB) before reading it, so a header
// that lies must be refused here. Image data is the exception: libpng streams it in small pieces,
// and the rows before a cut in it are kept.
bool ChunkOverrunsStream(const TPngSource& source, const png_byte* header) {
    if (source.end < 0 || std::memcmp(header + 4, "IDAT", 4) == 0) return false;
    const int64_t length = (int64_t{header[0]} << 24) | (int64_t{header[1]} << 16) | (int64_t{header[2]} << 8) | header[3];
    return length + 4 > source.end - source.stream->GetPosition();  // + 4: the chunk's CRC
}

void ReadFromStream(png_structp png, png_bytep data, size_t length) {
    const auto* source = static_cast<const TPngSource*>(png_get_io_ptr(png));
    bool complete = false;
    try {
        complete = source->stream->Read(data, static_cast<int64_t>(length)) == static_cast<int64_t>(length);
        if (complete && length == 8 && (png_get_io_state(png) & PNG_IO_CHUNK_HDR) != 0)
            complete = !ChunkOverrunsStream(*source, data);
    } catch (...) {
        complete = false;
    }
    if (!complete) png_error(png, "short read");  // outside the handler: nothing of C++ is skipped
}

// The text chunks of the file, read by the reader itself within kMaxPngTextBytes: libpng would
// inflate every compressed one in full (up to 8 MB each, a thousand of them) before anything could
// look at it.
struct TTextChunks {
    std::vector<platform::TPngText> texts;
    size_t left = kMaxPngTextBytes;
    bool closed = false;  // text after the image data is not reported
};

static_assert(sizeof(platform::TPngText) + 2 * sizeof(std::string) <= kPngTextEntryBytes,
              "a text's fixed cost must cover what the reader and the lists hold for it");

// Takes Cost from the budget, or spends all of it when Cost is more than is left: false then, and
// every later text chunk is skipped.
bool Charge(TTextChunks& t, size_t Cost) {
    const bool fits = Cost <= t.left;
    t.left = fits ? t.left - Cost : 0;
    return fits;
}

// libpng's callback for the chunks it is told to hand over: every text chunk, and every ancillary
// chunk it does not know. Returns 1 (handled: libpng keeps nothing) except for an unknown critical
// chunk, which libpng then refuses as before. Never lets an exception into libpng.
int ReadUserChunk(png_structp png, png_unknown_chunkp chunk) {
    if ((chunk->name[0] & 0x20) == 0) return 0;  // critical
    auto* t = static_cast<TTextChunks*>(png_get_user_chunk_ptr(png));
    if (t == nullptr || t->closed || t->left == 0 || !platform::IsPngTextChunk(chunk->name)) return 1;
    try {
        // Every text chunk read pays its fixed cost and its key first, kept or not; the value may
        // take what is left.
        const std::string_view key = platform::PngTextChunkKey(chunk->data, chunk->size);
        if (!Charge(*t, kPngTextEntryBytes + key.size())) return 1;
        platform::TPngText text;
        size_t inflated = 0;
        const platform::TPngTextResult r =
            platform::DecodePngTextChunk(chunk->name, chunk->data, chunk->size, t->left, text, &inflated);
        if (r == platform::TPngTextResult::Ok && Charge(*t, text.Value.size())) {
            t->texts.push_back(std::move(text));
        } else if (r == platform::TPngTextResult::Damaged) {
            Charge(*t, inflated);  // left out, as libpng did; what it took to find that out is paid
        } else {
            t->left = 0;  // too long: the budget is spent
        }
    } catch (...) {
        t->left = 0;
    }
    return 1;
}

// What the phases share; plain data only, reached through a pointer so that nothing in it needs to
// be volatile across the longjmp.
struct TReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    int passes = 1;
    int channels = 0;
    bool native = false;
    bool ownPasses = false;           // libpng hands the passes' own rows and the reader places them
    // Rows
    TIEBitmap* bitmap = nullptr;
    TIEBitmap* alpha = nullptr;       // the bitmap's alpha channel for four-channel data
    uint8_t* buffer = nullptr;        // one four-channel row
    TProgressRec* progress = nullptr;
    // How far the rows went: every pass before stopPass was read whole, and of pass stopPass the
    // picture's rows above stopRow. A read that ended early leaves the rest to be blanked.
    int stopPass = 0;
    int32_t stopRow = 0;
};

// Whether the transformations set up by ReadHeader give four channels (colour and alpha).
bool RowsCarryAlpha(const TReadState* s) {
    const bool grey = s->colorType == PNG_COLOR_TYPE_GRAY;
    if (s->native || (grey && s->depth == 1)) return false;
    return (s->colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
}

// Reads the header and sets up the transformations. False: libpng failed.
bool ReadHeader(TReadState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_info(s->png, s->info);
    int compression = 0, filter = 0;
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->depth, &s->colorType, &s->interlace, &compression,
                 &filter);
    const bool grey = s->colorType == PNG_COLOR_TYPE_GRAY;
    const bool palette = s->colorType == PNG_COLOR_TYPE_PALETTE;
    s->native = s->native && (s->depth == 8 || s->depth == 16) && (grey || palette);
    if (s->native) {
        if (s->depth == 16) png_set_swap(s->png);
    } else if (!(grey && s->depth == 1)) {
        // 1-bit grey stays packed (ie1g); everything else becomes 8-bit blue-green-red, with alpha
        // when the file has any.
        if (palette || (grey && s->depth < 8)) png_set_expand(s->png);
        if (s->depth == 16) png_set_strip_16(s->png);
        if (s->depth < 8) png_set_packing(s->png);
        if (grey || s->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
        png_set_bgr(s->png);
        png_set_tRNS_to_alpha(s->png);
    }
    // Interlaced colour with alpha: libpng would place each pass into a whole picture of four-channel
    // rows beside the bitmap, and hand every row of it once per pass to be split. The reader takes
    // the passes' own rows instead and puts their pixels in place, each pixel once.
    s->ownPasses = s->interlace != PNG_INTERLACE_NONE && RowsCarryAlpha(s);
    s->passes = s->ownPasses ? 7 : png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    s->channels = png_get_channels(s->png, s->info);
    // The forecast and libpng agree, or the file is not read: a four-channel row is split as it
    // comes, so libpng must never place passes into one.
    return s->ownPasses == (s->interlace != PNG_INTERLACE_NONE && s->channels == 4);
}

// Splits Count pixels of a four-channel row into colour pixels Step apart from Colour (three bytes
// each) and alpha values Step apart from Alpha.
void SplitAlphaRow(const uint8_t* Src, int32_t Count, int32_t Step, uint8_t* Colour, uint8_t* Alpha) {
    if (Step == 1) {
        // Whole rows, a picture's worth of them: loops the compiler widens.
        for (int32_t i = 0; i < Count; ++i) {
            Colour[3 * i] = Src[4 * i];
            Colour[3 * i + 1] = Src[4 * i + 1];
            Colour[3 * i + 2] = Src[4 * i + 2];
        }
        for (int32_t i = 0; i < Count; ++i) Alpha[i] = Src[4 * i + 3];
        return;
    }
    const size_t colourStep = 3 * static_cast<size_t>(Step);
    for (int32_t i = 0; i < Count; ++i, Src += 4, Colour += colourStep, Alpha += Step) {
        Colour[0] = Src[0];
        Colour[1] = Src[1];
        Colour[2] = Src[2];
        *Alpha = Src[3];
    }
}

// Reads every pass into the bitmap. False: libpng failed (the rows read so far stay).
bool ReadRows(TReadState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    TProgressRec& progress = *s->progress;
    const int32_t w = static_cast<int32_t>(s->width), h = static_cast<int32_t>(s->height);
    // The rows libpng hands over in each pass: every row of the picture when it places the passes
    // itself, the pass's own rows (none for an empty pass) when the reader does.
    const auto passRows = [s, h](int pass) -> int32_t {
        if (!s->ownPasses) return h;
        if (PNG_PASS_COLS(s->width, pass) == 0) return 0;
        return static_cast<int32_t>(PNG_PASS_ROWS(s->height, pass));
    };
    double rows = 0;
    for (int pass = 0; pass < s->passes; ++pass) rows += passRows(pass);
    progress.per1 = 100.0 / rows;
    progress.val = 0;
    int32_t lastPercent = -1;
    // Every row asks the stop of this thread's reads: a large picture is many seconds of rows.
    for (int pass = 0; pass < s->passes && !progress.IsAborting(); ++pass) {
        const int32_t count = passRows(pass);
        s->stopPass = pass;
        s->stopRow = 0;
        for (int32_t r = 0; r < count && !IEAbortingOrStopAsked(progress); ++r) {
            if (s->ownPasses) {
                png_read_row(s->png, s->buffer, nullptr);
                const auto y = static_cast<int32_t>(PNG_ROW_FROM_PASS_ROW(r, pass));
                const int32_t x0 = PNG_PASS_START_COL(pass), step = 1 << PNG_PASS_COL_SHIFT(pass);
                SplitAlphaRow(s->buffer, static_cast<int32_t>(PNG_PASS_COLS(s->width, pass)), step,
                              s->bitmap->GetScanLine(y) + 3 * x0, s->alpha->GetScanLine(y) + x0);
            } else if (s->channels == 4) {
                png_read_row(s->png, s->buffer, nullptr);
                SplitAlphaRow(s->buffer, w, 1, s->bitmap->GetScanLine(r), s->alpha->GetScanLine(r));
            } else {
                png_read_row(s->png, s->bitmap->GetScanLine(r), nullptr);
            }
            s->stopRow = s->ownPasses ? static_cast<int32_t>(PNG_ROW_FROM_PASS_ROW(r, pass)) + 1 : r + 1;
            ++progress.val;
            const auto percent = static_cast<int32_t>(platform::Trunc(progress.val * progress.per1));
            if (percent != lastPercent) {
                lastPercent = percent;
                progress.Report(percent);
            }
        }
    }
    if (!progress.IsAborting()) {
        s->stopPass = s->passes;
        png_read_end(s->png, nullptr);
    }
    return true;
}

// Adam7: the pass (0 to 6) of each pixel of an 8 x 8 block.
constexpr uint8_t kAdam7Pass[8][8] = {
    {0, 5, 3, 5, 1, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
    {2, 5, 3, 5, 2, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
};

// After a read that ended early: every pixel it did not reach as in a new picture (colour bytes 0,
// alpha opaque), in plain rows or in the passes of an interlaced picture, whatever the bitmap held.
void BlankUnreached(const TReadState& s, TIEBitmap& Bitmap) {
    const bool interlaced = s.interlace != PNG_INTERLACE_NONE;
    if (s.stopPass >= (interlaced ? 7 : 1)) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (!interlaced) {
        IEBlankRows(Bitmap, s.stopRow, h);
        if (s.alpha != nullptr)
            for (int32_t y = std::max(s.stopRow, 0); y < h; ++y) std::memset(s.alpha->GetScanLine(y), 255, size_t(w));
        return;
    }
    const int32_t bits = Bitmap.GetBitCount();
    const size_t bytes = static_cast<size_t>(bits / 8);
    TIEAccessScope access(Bitmap, TIEDataAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite});
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* passes = kAdam7Pass[y & 7];
        const auto reached = [&](int32_t x) {
            const int p = passes[x & 7];
            return p < s.stopPass || (p == s.stopPass && y < s.stopRow);
        };
        uint8_t* row = Bitmap.GetScanLine(y);
        uint8_t* alpha = s.alpha != nullptr ? s.alpha->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            if (reached(x)) continue;
            if (bits == 1)
                row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
            else
                std::memset(row + bytes * static_cast<size_t>(x), 0, bytes);
            if (alpha != nullptr) alpha[x] = 255;
        }
    }
}

// libpng gives background samples at the file's depth; one byte per component keeps the top eight
// bits' worth, scaled so that the depth's white is 255.
uint8_t BackgroundByte(png_uint_16 v, int depth) {
    if (depth == 8) return static_cast<uint8_t>(v);
    const long double maxv = static_cast<long double>((1u << depth) - 1);
    return static_cast<uint8_t>(platform::Clamp<int64_t>(platform::RoundHalfEven(v * 255.0L / maxv), 0, 255));
}

void FillParams(TReadState& s, const TTextChunks& Texts, TIOParamsVals& IOParams) {
    IOParams.PNG_TextKeys.clear();
    IOParams.PNG_TextValues.clear();
    for (const platform::TPngText& text : Texts.texts) {
        // Keys are Latin-1 in every text chunk; values too, except in international ones (UTF-8).
        // A value ends at its first zero byte, as libpng's own reading of the chunks gave it.
        const std::string_view value(text.Value.c_str());
        IOParams.PNG_TextKeys.push_back(platform::Latin1ToUtf8(text.Key));
        IOParams.PNG_TextValues.push_back(text.International ? platform::ForeignTextToUtf8(value)
                                                             : platform::Latin1ToUtf8(value));
    }

    png_colorp plte = nullptr;
    int plteCount = 0;
    if (s.colorType != PNG_COLOR_TYPE_PALETTE || png_get_PLTE(s.png, s.info, &plte, &plteCount) == 0) plteCount = 0;

    png_color_16p bkgd = nullptr;
    if (png_get_bKGD(s.png, s.info, &bkgd) != 0 && bkgd != nullptr) {
        std::optional<TRGB>& bg = IOParams.PNG_Background;
        if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
            if (bkgd->index < plteCount) bg = TRGB{plte[bkgd->index].blue, plte[bkgd->index].green, plte[bkgd->index].red};
        } else if ((s.colorType & PNG_COLOR_MASK_COLOR) != 0) {
            bg = TRGB{BackgroundByte(bkgd->blue, s.depth), BackgroundByte(bkgd->green, s.depth),
                      BackgroundByte(bkgd->red, s.depth)};
        } else {
            const uint8_t g = BackgroundByte(bkgd->gray, s.depth);
            bg = TRGB{g, g, g};
        }
    }

    IOParams.SetImageCount(1);
    IOParams.Width = IOParams.OriginalWidth = static_cast<int32_t>(s.width);
    IOParams.Height = IOParams.OriginalHeight = static_cast<int32_t>(s.height);
    IOParams.BitsPerSample = s.depth;
    switch (s.colorType) {
        case PNG_COLOR_TYPE_RGB: IOParams.SamplesPerPixel = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: IOParams.SamplesPerPixel = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: IOParams.SamplesPerPixel = 4; break;
        default: IOParams.SamplesPerPixel = 1; break;
    }
    const auto* settings = GlobalSettingsInstance();
    const auto dpi = [](png_uint_32 ppm) {
        return static_cast<int32_t>(platform::Clamp<int64_t>(platform::RoundHalfEven(ppm / 100.0L * 2.54L), 0, INT32_MAX));
    };
    const int32_t dx = dpi(png_get_x_pixels_per_meter(s.png, s.info));
    const int32_t dy = dpi(png_get_y_pixels_per_meter(s.png, s.info));
    IOParams.SetDpiX(dx != 0 ? dx : settings->DefaultDPIX);
    IOParams.SetDpiY(dy != 0 ? dy : settings->DefaultDPIY);
    // Only a size in metres states a resolution; one without a unit gives the pixels' aspect ratio.
    png_uint_32 physX = 0, physY = 0;
    int unit = PNG_RESOLUTION_METER;
    if (png_get_pHYs(s.png, s.info, &physX, &physY, &unit) != 0 && unit == PNG_RESOLUTION_UNKNOWN && physX != physY &&
        physX != 0 && physY != 0) {
        const png_uint_32 common = std::gcd(physX, physY);
        IOParams.SetDpiX(static_cast<int32_t>(std::min<png_uint_32>(physX / common, INT32_MAX)));
        IOParams.SetDpiY(static_cast<int32_t>(std::min<png_uint_32>(physY / common, INT32_MAX)));
    }
    if (dx == 0 || dy == 0) IOParams.SetDpiUnstated();

    // The colour profile the samples are in: the rows are delivered unconverted, so a copy in
    // another format keeps it to mean the same colours.
    png_charp profileName = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    int profileCompression = 0;
    if (png_get_iCCP(s.png, s.info, &profileName, &profileCompression, &profile, &profileLength) != 0 &&
        profile != nullptr && profileLength > 0 && profileLength <= INT32_MAX)
        IOParams.InputICCProfile()->LoadFromBuffer(profile, static_cast<int32_t>(profileLength));

    std::vector<TRGB> map;
    for (int i = 0; i < plteCount; ++i) map.push_back(TRGB{plte[i].blue, plte[i].green, plte[i].red});
    IOParams.SetColorMap(std::move(map));
    IOParams.PNG_Interlaced = s.interlace != PNG_INTERLACE_NONE;
}

TIEPixelFormat TargetFormat(const TReadState& s) {
    if (s.depth == 1 && s.colorType == PNG_COLOR_TYPE_GRAY) return TIEPixelFormat::ie1g;
    if (s.native && s.colorType == PNG_COLOR_TYPE_PALETTE) return TIEPixelFormat::ie8p;
    if (s.native) return s.depth == 16 ? TIEPixelFormat::ie16g : TIEPixelFormat::ie8g;
    return TIEPixelFormat::ie24RGB;
}

// A native image takes its tRNS chunk as alpha. Palette: an index below the entry count gives that
// entry, any other index is opaque. Grey: the one listed grey level is transparent, every other
// level opaque (16-bit samples sit in the bitmap in host order after png_set_swap).
void NativeTransparency(TReadState& s, TIEBitmap& Bitmap) {
    png_bytep trans = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(s.png, s.info, &trans, &count, &colour) == 0) return;
    const bool palette = s.colorType == PNG_COLOR_TYPE_PALETTE;
    if (palette ? (trans == nullptr || count <= 0) : colour == nullptr) return;
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    alpha->SetFull(false);
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const png_uint_16 clear = palette ? 0 : colour->gray;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Bitmap.GetScanLine(y);
        uint8_t* a = alpha->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            if (palette) {
                a[x] = src[x] < count ? trans[src[x]] : 255;
            } else if (s.depth == 16) {
                uint16_t v = 0;
                std::memcpy(&v, src + static_cast<size_t>(x) * 2, 2);
                a[x] = v == clear ? 0 : 255;
            } else {
                a[x] = src[x] == clear ? 0 : 255;
            }
        }
    }
}

} // namespace

void ReadPNGStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview) {
    TReadState s;
    TPngStructs guard(s.png, s.info, TPngStructs::Kind::Read);
    try {
        s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorLongjmp, PngWarningIgnore);
        if (s.png != nullptr) s.info = png_create_info_struct(s.png);
        if (s.png == nullptr || s.info == nullptr) {
            Progress.SetAborting();
            return;
        }
        int64_t end = -1;
        try {
            end = Stream.GetSize();
        } catch (...) {
            end = -1;
        }
        // A stream of unknown size is read as it is. The view leaves the stream after the last byte
        // libpng took.
        std::optional<TIEBufferedReadStream> buffered;
        if (end >= 0) {
            const int64_t left = end - Stream.GetPosition();
            buffered.emplace(Stream, static_cast<int32_t>(std::clamp<int64_t>(left, 1, kReadBufferBytes)));
        }
        TPngSource source{buffered ? &*buffered : &Stream, end};
        png_set_read_fn(s.png, &source, ReadFromStream);
        TTextChunks texts;
        static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
        png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_ALWAYS, kTextChunks, 3);
        png_set_read_user_chunk_fn(s.png, &texts, ReadUserChunk);
        s.native = IOParams.IsNativePixelFormat;
        if (!ReadHeader(&s)) {
            Progress.SetAborting();
            return;
        }
        texts.closed = true;
        FillParams(s, texts, IOParams);
        if (Preview || Bitmap == nullptr) return;

        const TIEPixelFormat format = TargetFormat(s);
        if (!Bitmap->Allocate(static_cast<int32_t>(s.width), static_cast<int32_t>(s.height), format)) {
            Progress.SetAborting();
            return;
        }
        if (format == TIEPixelFormat::ie8p) {
            Bitmap->SetPaletteUsed(1 << s.depth);
            const int32_t n = std::min(IOParams.ColorMapCount(), Bitmap->GetPaletteLength());
            for (int32_t i = 0; i < n; ++i) Bitmap->SetPalette(i, IOParams.ColorMap()[i]);
        }
        std::vector<uint8_t> buffer;
        if (s.channels == 4) {
            s.alpha = Bitmap->GetAlphaChannel();
            s.alpha->SetFull(false);
            buffer.resize(static_cast<size_t>(s.width) * 4);
        }
        s.bitmap = Bitmap;
        s.buffer = buffer.data();
        s.progress = &Progress;
        const bool read = ReadRows(&s);
        BlankUnreached(s, *Bitmap);
        if (!read) {
            Progress.SetAborting();
            return;
        }
        if (s.native) NativeTransparency(s, *Bitmap);
    } catch (...) {
        Progress.SetAborting();
    }
}

bool PNGHeaderSize(const uint8_t* Data, size_t Size, uint32_t& Width, uint32_t& Height) {
    static constexpr uint8_t kStart[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (Size < 24 || std::memcmp(Data, kStart, 16) != 0) return false;
    Width = png_get_uint_32(Data + 16);
    Height = png_get_uint_32(Data + 20);
    return true;
}

bool IsPNG(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    png_byte sig[8] = {};
    const int64_t n = Stream.Read(sig, 8);
    Stream.SetPosition(start);
    return n >= 4 && png_sig_cmp(sig, 0, 4) == 0;
}

} // namespace imaging
