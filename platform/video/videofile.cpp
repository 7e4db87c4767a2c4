#include "platform/video/videofile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>

namespace platform {

namespace {

constexpr int kIOBufferSize = 64 * 1024;

// Only the demuxers of the asked kind: FFmpeg would otherwise follow playlists and concatenation
// lists found in a file to other files and addresses.
const char* DemuxersOf(TVideoContainer Kind) {
    return Kind == TVideoContainer::Avi ? "avi" : "mpeg,mpegts,mpegvideo,asf";
}

void QuietLibrariesOnce() {
    static std::once_flag once;
    // Damaged files would otherwise fill the program's error output.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct TFormatDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct TCodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TIODeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct TSwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Work bounds: frames decoded forward before a seek is preferred, seeks stepping back when one lands
// after the frame asked for, bytes of packets counted at open when the file states no count, and
// bytes a seek may read in its search and on to its first frame.
constexpr int32_t kForwardFrames = 16;
constexpr int kSeekTries = 6;
constexpr int64_t kCountBytes = int64_t(64) << 20;
constexpr int64_t kSeekBytes = int64_t(16) << 20;
// The bytes read for one frame: far more than the largest frame within kMaxVideoPixels takes
// (the demuxers look for a frame's end through whatever follows the last one).
constexpr int64_t kFrameBytes = kMaxVideoPixels * 8;

} // namespace

struct TVideoFile::Impl {
    std::string FileName;
    TVideoContainer Kind = TVideoContainer::Avi;
    int Fd = -1;
    std::unique_ptr<AVIOContext, TIODeleter> IO;
    std::unique_ptr<AVFormatContext, TFormatDeleter> Format;
    std::unique_ptr<AVCodecContext, TCodecDeleter> Decoder;
    std::unique_ptr<AVPacket, TPacketDeleter> Packet;
    std::unique_ptr<AVFrame, TFrameDeleter> Current;  // frame CurrentIndex, the one handed out
    std::unique_ptr<AVFrame, TFrameDeleter> Ahead;    // the decoder's next frame, not taken yet
    std::unique_ptr<SwsContext, TSwsDeleter> Scaler;
    int Stream = -1;
    int32_t Count = 0;
    double Rate = 0;
    AVRational TimeBase{0, 1};
    AVRational FrameTime{0, 1};  // one frame's duration
    bool Timed = false;          // frames are placed by their timestamps (rate and first timestamp known)
    int64_t StartTs = AV_NOPTS_VALUE;  // frame 0's timestamp

    int32_t CurrentIndex = -1;  // -1: nothing taken since the decoder was (re)positioned
    int32_t AheadIndex = -1;
    bool HasAhead = false;
    int32_t LastIndex = -1;     // of the last frame out of the decoder; -1 at the start, -2 unknown
    bool Flushed = false;       // the end of the file was handed to the decoder
    bool WaitKey = false;       // after a seek: packets before the next key packet are not decoded
    // The caller's progress and cancel check for the running ReadFrame.
    const std::function<bool(int32_t)>* Progress = nullptr;
    int32_t ProgressFrom = 0, ProgressTo = 0;
    bool Cancelled = false;
    // Bytes the demuxer may still read before the file looks ended to it (-1: no limit): opening,
    // counting packets, a seek's search and each frame's decode read within such a budget.
    int64_t ReadBudget = -1;

    ~Impl() { CloseDecoder(); }

    void CloseDecoder() {
        Scaler.reset();
        Current.reset();
        Ahead.reset();
        Packet.reset();
        Decoder.reset();
        Format.reset();
        IO.reset();
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
        Stream = -1;
        Reposition(-1);
        Flushed = false;
    }

    // Nothing taken from the decoder since it was positioned; LastIndex as given.
    void Reposition(int32_t Last) {
        CurrentIndex = -1;
        HasAhead = false;
        LastIndex = Last;
        WaitKey = false;
    }

    // The file's own descriptor as FFmpeg's input: no protocol layer is involved. A read also asks
    // the running ReadFrame's caller whether to go on (a seek may read much of a damaged file).
    static int ReadPacket(void* Opaque, uint8_t* Buffer, int Size) {
        Impl& d = *static_cast<Impl*>(Opaque);
        if (d.Cancelled || (d.Progress != nullptr && !(*d.Progress)(d.ProgressPercent()))) {
            d.Cancelled = true;
            return AVERROR_EXIT;
        }
        if (d.ReadBudget >= 0) {
            if (d.ReadBudget == 0) return AVERROR_EOF;
            Size = int(std::min<int64_t>(Size, d.ReadBudget));
        }
        for (;;) {
            const ssize_t n = ::read(d.Fd, Buffer, size_t(Size));
            if (n > 0 && d.ReadBudget >= 0) d.ReadBudget -= n;
            if (n > 0) return int(n);
            if (n == 0) return AVERROR_EOF;
            if (errno != EINTR) return AVERROR(errno);
        }
    }

    static int64_t SeekFile(void* Opaque, int64_t Offset, int Whence) {
        const int fd = static_cast<Impl*>(Opaque)->Fd;
        if (Whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t pos = ::lseek(fd, off_t(Offset), Whence & ~AVSEEK_FORCE);
        return pos < 0 ? AVERROR(errno) : int64_t(pos);
    }

    int32_t ProgressPercent() const {
        const int64_t span = int64_t(ProgressTo) - ProgressFrom + 1;
        const int64_t done = int64_t(std::max(LastIndex, CurrentIndex)) - ProgressFrom + 1;
        return span <= 0 ? 0 : int32_t(std::clamp<int64_t>(done * 100 / span, 0, 99));
    }

    // Opens the file and the decoder of its video stream, positioned before the first frame.
    bool OpenDecoder() {
        CloseDecoder();
        Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (Fd < 0) return false;
        struct stat st {};
        // A FIFO or device named like a video would block or never end.
        if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);

        auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
        if (!buffer) return false;
        AVIOContext* io = avio_alloc_context(buffer, kIOBufferSize, 0, this, &ReadPacket, nullptr, &SeekFile);
        if (!io) {
            av_free(buffer);
            return false;
        }
        IO.reset(io);
        AVFormatContext* format = avformat_alloc_context();
        if (!format) return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->format_whitelist = av_strdup(DemuxersOf(Kind));
        format->protocol_whitelist = av_strdup("none");  // nothing opens a second input
        // Reading the headers and the first packets looks through whatever follows the packets
        // (a clip followed by a gigabyte of zeros was read whole at each open): within a budget.
        ReadBudget = kCountBytes;
        const bool opened = avformat_open_input(&format, "", nullptr, nullptr) >= 0;  // frees format on failure
        if (opened) Format.reset(format);
        const bool found = opened && avformat_find_stream_info(format, nullptr) >= 0;
        ReadBudget = -1;
        if (!found) return false;
        io->eof_reached = 0;  // the budget's end was not the file's
        const AVCodec* codec = nullptr;
        Stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (Stream < 0 || !codec) return false;
        const AVCodecParameters* par = format->streams[Stream]->codecpar;
        if (par->width < 0 || par->height < 0 || int64_t(par->width) * par->height > kMaxVideoPixels) return false;
        Decoder.reset(avcodec_alloc_context3(codec));
        if (!Decoder || avcodec_parameters_to_context(Decoder.get(), par) < 0) return false;
        Decoder->max_pixels = kMaxVideoPixels;
        Decoder->thread_count = 1;
        if (avcodec_open2(Decoder.get(), codec, nullptr) < 0) return false;
        Packet.reset(av_packet_alloc());
        Current.reset(av_frame_alloc());
        Ahead.reset(av_frame_alloc());
        return Packet && Current && Ahead;
    }

    // Hands the decoder packets until it gives its next frame (into Ahead); false at the end, on a
    // fatal error, or when the caller cancels.
    bool DecodeNext() {
        for (;;) {
            if (Cancelled) return false;
            const int got = avcodec_receive_frame(Decoder.get(), Ahead.get());
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN) || Flushed) return false;
            for (;;) {
                if (av_read_frame(Format.get(), Packet.get()) < 0) {
                    if (Cancelled) return false;
                    avcodec_send_packet(Decoder.get(), nullptr);
                    Flushed = true;
                    break;
                }
                bool ours = Packet->stream_index == Stream;
                // After a seek the decode starts at a key frame: what comes before it refers to
                // pictures the decoder has not seen.
                if (ours && WaitKey && !(Packet->flags & AV_PKT_FLAG_KEY)) ours = false;
                if (ours) WaitKey = false;
                // A damaged packet is skipped: the decoders pick up at the next one.
                if (ours) avcodec_send_packet(Decoder.get(), Packet.get());
                av_packet_unref(Packet.get());
                if (ours) break;
            }
        }
    }

    // The frame index a timestamp stands for; -2 when it gives none.
    int32_t IndexOfTimestamp(int64_t Ts) const {
        int64_t since = 0;
        if (!Timed || Ts == AV_NOPTS_VALUE || __builtin_sub_overflow(Ts, StartTs, &since)) return -2;
        if (since > (int64_t(1) << 52) || since < -(int64_t(1) << 52)) return -2;
        const int64_t index = av_rescale_q(since, TimeBase, FrameTime);
        if (index < 0) return -1;  // before frame 0: never the one asked for
        return int32_t(std::min<int64_t>(index, INT32_MAX));
    }

    // Frame 0 is the first the decoder gives from the start of the file; later frames are placed by
    // their timestamps, a frame without one right after the frame before it.
    int32_t IndexOfAhead() {
        if (LastIndex == -1 && StartTs == AV_NOPTS_VALUE) {
            StartTs = Ahead->best_effort_timestamp;
            Timed = Timed && StartTs != AV_NOPTS_VALUE;
        }
        int32_t index = IndexOfTimestamp(Ahead->best_effort_timestamp);
        if (index == -2 && LastIndex != -2) index = LastIndex == INT32_MAX ? INT32_MAX : LastIndex + 1;
        LastIndex = index;
        return index;
    }

    enum class TAdvance { Found, Overshot, Unplaced, End };

    // Takes frames from the decoder until Current is frame Index: the last frame placed at or
    // before it (a frame missing from the file shows the one before it). Overshot: the first frame
    // taken comes after Index; Unplaced: the first frame after a seek has no timestamp.
    TAdvance Advance(int32_t Index) {
        for (;;) {
            if (!HasAhead) {
                ReadBudget = LastIndex == -2 ? kSeekBytes : kFrameBytes;
                const bool decoded = DecodeNext();
                ReadBudget = -1;
                if (!decoded) return TAdvance::End;
                AheadIndex = IndexOfAhead();
                if (AheadIndex == -2) return TAdvance::Unplaced;
                HasAhead = true;
                if (Progress != nullptr && !(*Progress)(ProgressPercent())) {
                    Cancelled = true;
                    return TAdvance::End;
                }
            }
            if (AheadIndex > Index) return CurrentIndex >= 0 ? TAdvance::Found : TAdvance::Overshot;
            std::swap(Current, Ahead);
            CurrentIndex = AheadIndex;
            HasAhead = false;
            if (CurrentIndex == Index) return TAdvance::Found;
        }
    }

    // Whether the key frame at or before Index lies beyond the frame in hand (an index of the file
    // says so), or the way there is long: then a seek saves decoding.
    bool WorthSeeking(int32_t Index) const {
        if (Index - CurrentIndex <= kForwardFrames) return false;
        AVStream* stream = Format->streams[Stream];
        const int entry = av_index_search_timestamp(stream, TimestampOf(Index), AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(stream, entry) : nullptr;
        return key == nullptr || IndexOfTimestamp(key->timestamp) > CurrentIndex;
    }

    int64_t TimestampOf(int32_t Index) const {
        int64_t ts = 0;
        if (__builtin_add_overflow(StartTs, av_rescale_q(Index, FrameTime, TimeBase), &ts)) return INT64_MAX;
        return ts;
    }

    // The decoder at the key frame at or before frame Target.
    bool SeekBefore(int32_t Target) {
        // The search and the way from where it lands to the first frame read within a budget: in a
        // long run of bytes that hold no packet (a damaged or sparse file) the seek fails, and the
        // decode starts from the beginning instead.
        ReadBudget = kSeekBytes;
        const bool found = av_seek_frame(Format.get(), Stream, TimestampOf(Target), AVSEEK_FLAG_BACKWARD) >= 0;
        ReadBudget = -1;
        if (!found) return false;
        avcodec_flush_buffers(Decoder.get());
        Flushed = false;
        Reposition(-2);
        WaitKey = true;
        return true;
    }

    bool Position(int32_t Index) {
        if (CurrentIndex == Index) return true;
        const bool forward = CurrentIndex >= 0 && CurrentIndex < Index;
        if (forward && (!Timed || !WorthSeeking(Index))) {
            ProgressFrom = CurrentIndex + 1;
            return Advance(Index) == TAdvance::Found;
        }
        if (Timed) {
            int32_t back = 0;
            for (int tries = 0; tries < kSeekTries && Index - back > 0 && !Cancelled; ++tries) {
                if (!SeekBefore(Index - back)) break;
                ProgressFrom = Index - back;
                const TAdvance r = Advance(Index);
                if (r == TAdvance::Found) return true;
                // Landed after it, after the last key frame before it (its decode then ends
                // without a frame), or on a frame without a timestamp (the last of an MPEG stream
                // may have none): further back.
                back = back == 0 ? kForwardFrames : back * 2;
            }
        }
        if (Cancelled) return false;
        // From the start of the file.
        const int64_t start = StartTs;
        const bool timed = Timed;
        if (!OpenDecoder()) return false;
        StartTs = start;
        Timed = timed;
        ProgressFrom = 0;
        return Advance(Index) == TAdvance::Found;
    }

    // Frames the file holds. A stated count is bounded by what the file holds: the entries of an
    // AVI index (a header may claim 2^31 frames for 20), else the bytes a frame takes at least.
    // Without one the packets are counted, up to kCountBytes of the file; beyond that the count is
    // estimated from the duration and rate (or the packets counted so far and the file's size).
    int32_t CountFrames(bool& Scanned) {
        Scanned = false;
        const AVStream* stream = Format->streams[Stream];
        const int64_t size = avio_size(Format->pb);
        if (stream->nb_frames > 0) {
            int64_t count = stream->nb_frames;
            const int entries = avformat_index_get_entries_count(stream);
            if (Kind == TVideoContainer::Avi && entries > 0) count = std::min<int64_t>(count, entries);
            else if (size > 0) count = std::min<int64_t>(count, size / 8);  // a chunk's header at least
            return int32_t(std::clamp<int64_t>(count, 0, INT32_MAX));
        }
        Scanned = true;
        int64_t count = 0;
        // The demuxer looks for its next packet through any length of bytes that are not one.
        ReadBudget = kCountBytes;
        while (av_read_frame(Format.get(), Packet.get()) >= 0) {
            if (Packet->stream_index == Stream) ++count;
            av_packet_unref(Packet.get());
        }
        ReadBudget = -1;
        if (size > kCountBytes) {
            int64_t duration = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
                                   ? av_rescale_q(stream->duration, TimeBase, FrameTime)
                                   : 0;
            if (duration <= 0 && Format->duration > 0)
                duration = av_rescale_q(Format->duration, AVRational{1, AV_TIME_BASE}, FrameTime);
            if (duration <= 0) duration = int64_t(double(count) * double(size) / double(kCountBytes));
            count = std::max(count, duration);
        }
        return int32_t(std::clamp<int64_t>(count, 0, INT32_MAX));
    }

    bool Convert(TVideoFrame& Frame) {
        const AVFrame* f = Current.get();
        if (f->width <= 0 || f->height <= 0 || int64_t(f->width) * f->height > kMaxVideoPixels) return false;
        Scaler.reset(sws_getCachedContext(Scaler.release(), f->width, f->height, AVPixelFormat(f->format), f->width,
                                          f->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
        if (!Scaler) return false;
        const int stride = f->width * 3;
        // libswscale may write whole vectors at a row's end: room past the last row.
        Frame.Bgr.assign(size_t(stride) * size_t(f->height) + 64, 0);
        uint8_t* planes[4] = {Frame.Bgr.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        if (sws_scale(Scaler.get(), f->data, f->linesize, 0, f->height, planes, strides) != f->height) return false;
        Frame.Bgr.resize(size_t(stride) * size_t(f->height));
        Frame.Width = f->width;
        Frame.Height = f->height;
        return true;
    }
};

TVideoFile::TVideoFile() : d(std::make_unique<Impl>()) { QuietLibrariesOnce(); }

TVideoFile::~TVideoFile() = default;

bool TVideoFile::Open(const std::string& FileName, TVideoContainer Kind) {
    Close();
    d->FileName = FileName;
    d->Kind = Kind;
    if (FileName.empty() || !d->OpenDecoder()) {
        Close();
        return false;
    }
    const AVStream* stream = d->Format->streams[d->Stream];
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    d->Rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    d->TimeBase = stream->time_base;
    d->Timed = d->Rate > 0 && d->TimeBase.num > 0 && d->TimeBase.den > 0;
    if (d->Timed) d->FrameTime = av_inv_q(rate);
    bool scanned = false;
    d->Count = d->CountFrames(scanned);
    if (scanned && !d->OpenDecoder()) {  // back to the start
        Close();
        return false;
    }
    // Frame 0 places the others (its timestamp) and shows that the stream decodes.
    if (d->Count <= 0 || d->Advance(0) != Impl::TAdvance::Found) {
        Close();
        return false;
    }
    return true;
}

void TVideoFile::Close() {
    d->CloseDecoder();
    d->Count = 0;
    d->Rate = 0;
    d->Timed = false;
    d->StartTs = AV_NOPTS_VALUE;
}

bool TVideoFile::IsOpen() const { return d->Format != nullptr; }

int32_t TVideoFile::FrameCount() const { return d->Count; }

double TVideoFile::FrameRate() const { return d->Rate; }

bool TVideoFile::ReadFrame(int32_t Index, TVideoFrame& Frame, const std::function<bool(int32_t Percent)>& Progress) {
    if (!IsOpen() || Index < 0 || Index >= d->Count) return false;
    d->Progress = Progress ? &Progress : nullptr;
    d->ProgressTo = Index;
    d->Cancelled = false;
    const bool found = d->Position(Index);
    d->Progress = nullptr;
    if (d->Cancelled) {
        // The decoder stopped somewhere: the next read starts afresh.
        d->Cancelled = false;
        const int64_t start = d->StartTs;
        const bool timed = d->Timed;
        if (!d->OpenDecoder()) {
            Close();
            return false;
        }
        d->StartTs = start;
        d->Timed = timed;
        return false;
    }
    return found && d->Convert(Frame);
}

} // namespace platform
