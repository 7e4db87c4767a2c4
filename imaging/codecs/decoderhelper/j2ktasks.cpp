// JPEG 2000 through OpenJPEG: the whole image decoded as the library decodes it in the reader, from a
// stream that reads the data descriptor as the library asks, and its colour components copied into
// the caller's output. The caller stops a decode by ending this process. A kept helper decodes one
// picture after another and releases each one's objects.
#include "imaging/codecs/decoderhelper/decodertasks.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

namespace imaging::decoderhelper {

namespace {

constexpr OPJ_SIZE_T kChunk = 65536;
constexpr OPJ_SIZE_T kFailed = static_cast<OPJ_SIZE_T>(-1);

struct TCursor {
    const TData* Data;
    uint64_t Position = 0;
};

TCursor& CursorOf(void* UserData) { return *static_cast<TCursor*>(UserData); }

OPJ_SIZE_T Read(void* Buffer, OPJ_SIZE_T Count, void* UserData) {
    TCursor& c = CursorOf(UserData);
    if (c.Position >= c.Data->Size) return kFailed;
    const uint64_t n = std::min<uint64_t>(Count, c.Data->Size - c.Position);
    if (!c.Data->ReadAt(c.Position, Buffer, size_t(n))) return kFailed;
    c.Position += n;
    return OPJ_SIZE_T(n);
}

// A skip past the end stops there: the library takes a short skip for the end of the data.
OPJ_OFF_T Skip(OPJ_OFF_T Count, void* UserData) {
    TCursor& c = CursorOf(UserData);
    if (Count < 0 && uint64_t(-Count) > c.Position) return -1;
    const uint64_t target = Count < 0 ? c.Position - uint64_t(-Count) : std::min(c.Position + uint64_t(Count), c.Data->Size);
    const OPJ_OFF_T moved = OPJ_OFF_T(target) - OPJ_OFF_T(c.Position);
    c.Position = target;
    return moved;
}

OPJ_BOOL Seek(OPJ_OFF_T Offset, void* UserData) {
    TCursor& c = CursorOf(UserData);
    if (Offset < 0 || uint64_t(Offset) > c.Data->Size) return OPJ_FALSE;
    c.Position = uint64_t(Offset);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Writes the Count samples of From into the output at At, each in its low Bytes bytes, a block at a
// time, giving the pages of each block of From back to the system once written: the image and the
// output never both hold the whole of a component (a gigabyte for one of 16384 x 16384). Written
// through the descriptor, the output's pages are never mapped here (a fault a page costs more than
// the copy). The block buffer is no larger than the component: zeroing and touching megabytes a small
// picture does not fill cost it more than its decode.
// Kept: the pages stay (the helper is kept for the next decode, which takes them again from the
// allocator instead of from the system).
bool MoveOut(const OPJ_INT32* From, size_t Count, uint32_t Bytes, uint64_t At, bool Kept) {
    constexpr size_t kBlock = size_t{2} << 20;  // samples
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::unique_ptr<uint8_t[]> narrow = std::make_unique_for_overwrite<uint8_t[]>(std::min(kBlock, Count) * Bytes);
    for (size_t done = 0; done < Count;) {
        const size_t n = std::min(kBlock, Count - done);
        const OPJ_INT32* in = From + done;
        switch (Bytes) {
            case 1:
                for (size_t i = 0; i < n; ++i) narrow[i] = uint8_t(in[i]);
                break;
            case 2:
                for (size_t i = 0; i < n; ++i) {
                    const auto v = uint16_t(in[i]);
                    std::memcpy(&narrow[2 * i], &v, 2);
                }
                break;
            default: std::memcpy(narrow.get(), in, n * 4); break;
        }
        if (!WriteAllAt(kOutputFd, At + done * Bytes, narrow.get(), n * Bytes)) return false;
        done += n;
        if (Kept) continue;
        // whole pages of what is written so far, from the first one not given back yet
        const uintptr_t first = (uintptr_t(in) + page - 1) / page * page;
        const uintptr_t last = uintptr_t(From + done) / page * page;
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
    return true;
}

} // namespace

namespace {

// The library's objects of a decode: released with the last holder in a kept helper (once the reply
// has gone out, J2KDecode's Release), else left to the end of the process.
struct TObjects {
    explicit TObjects(bool K) : Kept(K) {}
    TObjects(const TObjects&) = delete;
    TObjects& operator=(const TObjects&) = delete;
    bool Kept;
    opj_stream_t* Stream = nullptr;
    opj_codec_t* Codec = nullptr;
    opj_image_t* Image = nullptr;
    ~TObjects() {
        if (!Kept) return;
        if (Image != nullptr) opj_image_destroy(Image);
        if (Codec != nullptr) opj_destroy_codec(Codec);
        if (Stream != nullptr) opj_stream_destroy(Stream);
    }
};

} // namespace

bool J2KDecode(const TData& Data, const TRequest& Request, TJ2KImage& Reply, TRelease* Release) {
    const bool kept = Release != nullptr;
    TCursor cursor{&Data};
    auto held = std::make_shared<TObjects>(kept);
    TObjects& objects = *held;
    opj_stream_t* stream = objects.Stream = opj_stream_create(kChunk, OPJ_TRUE);
    opj_codec_t* codec = objects.Codec = opj_create_decompress(Request.JP2 != 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (stream == nullptr || codec == nullptr) return false;
    opj_stream_set_user_data(stream, &cursor, nullptr);
    opj_stream_set_user_data_length(stream, Data.Size);
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = Request.J2KReduce;
    if (!opj_setup_decoder(codec, &parameters)) return false;
    opj_codec_set_threads(codec, int(std::clamp<uint32_t>(Request.Threads, 1, 256)));
    opj_image_t*& image = objects.Image;
    if (!opj_read_header(stream, codec, &image) || image == nullptr || !opj_decode(codec, stream, image) ||
        !opj_end_decompress(codec, stream))
        return false;

    Reply = {};
    Reply.ColorSpace = int32_t(image->color_space);
    Reply.X0 = image->x0, Reply.Y0 = image->y0, Reply.X1 = image->x1, Reply.Y1 = image->y1;
    uint64_t at = 0;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        opj_image_comp_t& comp = image->comps[i];
        if (comp.alpha != 0) continue;
        if (Reply.Colour++ >= 3) continue;
        const uint32_t width = J2KSampleBytes(comp.prec);
        const uint64_t count = uint64_t(comp.w) * comp.h;
        if (comp.data == nullptr || count * width > Request.OutputSize - at) return false;
        Reply.Comps[Reply.Colour - 1] = {comp.dx, comp.dy, comp.w, comp.h, comp.x0, comp.y0, comp.prec, comp.sgnd, width, at};
        if (!MoveOut(comp.data, size_t(count), width, at, kept)) return false;
        if (!kept) comp.data = nullptr;  // its pages are given back; the process ends without freeing it
        at += count * width;
    }
    if (kept) *Release = [held = std::move(held)]() mutable { held.reset(); };
    return true;
}

int RunTask(const TRequest& Request, const TData& Data, uint8_t*) {
    if (Request.Task != TTask::J2KDecode || Request.OutputSize == 0) return 2;
    TJ2KImage reply{};
    return J2KDecode(Data, Request, reply) && WriteAll(kReplyFd, &reply, sizeof reply) ? 0 : 1;
}

int RunKeptTask(const TRequest& Request, const TData& Data, std::vector<uint8_t>& Reply, TRelease& Release) {
    if (Request.Task != TTask::J2KDecode || Request.OutputSize == 0) return 2;
    TJ2KImage reply{};
    if (!J2KDecode(Data, Request, reply, &Release)) return 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&reply);
    Reply.assign(bytes, bytes + sizeof reply);
    return 0;
}

} // namespace imaging::decoderhelper
