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

#include <cerrno>
#include <algorithm>
#include <climits>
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

// The file's own descriptor as FFmpeg's input: no protocol layer is involved.
int ReadPacket(void* Opaque, uint8_t* Buffer, int Size) {
    const int fd = *static_cast<int*>(Opaque);
    for (;;) {
        const ssize_t n = ::read(fd, Buffer, size_t(Size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFile(void* Opaque, int64_t Offset, int Whence) {
    const int fd = *static_cast<int*>(Opaque);
    if (Whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t pos = ::lseek(fd, off_t(Offset), Whence & ~AVSEEK_FORCE);
    return pos < 0 ? AVERROR(errno) : int64_t(pos);
}

} // namespace

struct TVideoFile::Impl {
    std::string FileName;
    TVideoContainer Kind = TVideoContainer::Avi;
    int Fd = -1;
    std::unique_ptr<AVIOContext, TIODeleter> IO;
    std::unique_ptr<AVFormatContext, TFormatDeleter> Format;
    std::unique_ptr<AVCodecContext, TCodecDeleter> Decoder;
    std::unique_ptr<AVPacket, TPacketDeleter> Packet;
    std::unique_ptr<AVFrame, TFrameDeleter> Decoded;
    std::unique_ptr<SwsContext, TSwsDeleter> Scaler;
    int Stream = -1;
    int32_t Count = 0;
    double Rate = 0;
    int32_t Next = 0;      // the index of the frame the decoder gives next
    bool Flushed = false;  // the end of the file was handed to the decoder

    ~Impl() { CloseDecoder(); }

    void CloseDecoder() {
        Scaler.reset();
        Decoded.reset();
        Packet.reset();
        Decoder.reset();
        Format.reset();
        IO.reset();
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
        Stream = -1;
        Next = 0;
        Flushed = false;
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
        AVIOContext* io = avio_alloc_context(buffer, kIOBufferSize, 0, &Fd, &ReadPacket, nullptr, &SeekFile);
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
        if (avformat_open_input(&format, "", nullptr, nullptr) < 0) return false;  // frees format
        Format.reset(format);
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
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
        Decoded.reset(av_frame_alloc());
        return Packet && Decoded;
    }

    // Hands the decoder packets until it gives the next frame; false at the end or on a fatal error.
    bool DecodeNext() {
        for (;;) {
            const int got = avcodec_receive_frame(Decoder.get(), Decoded.get());
            if (got == 0) {
                ++Next;
                return true;
            }
            if (got != AVERROR(EAGAIN) || Flushed) return false;
            for (;;) {
                if (av_read_frame(Format.get(), Packet.get()) < 0) {
                    avcodec_send_packet(Decoder.get(), nullptr);
                    Flushed = true;
                    break;
                }
                const bool ours = Packet->stream_index == Stream;
                // A damaged packet is skipped: the decoders pick up at the next one.
                if (ours) avcodec_send_packet(Decoder.get(), Packet.get());
                av_packet_unref(Packet.get());
                if (ours) break;
            }
        }
    }

    // The video stream's packets, counted without decoding when the file does not state them.
    int32_t CountFrames() {
        const AVStream* stream = Format->streams[Stream];
        if (stream->nb_frames > 0) return int32_t(std::min<int64_t>(stream->nb_frames, INT32_MAX));
        int64_t count = 0;
        while (av_read_frame(Format.get(), Packet.get()) >= 0) {
            if (Packet->stream_index == Stream) ++count;
            av_packet_unref(Packet.get());
        }
        return int32_t(std::min<int64_t>(count, INT32_MAX));
    }

    bool Convert(TVideoFrame& Frame) {
        const AVFrame* f = Decoded.get();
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
    const bool scanned = stream->nb_frames <= 0;
    d->Count = d->CountFrames();
    if (scanned && !d->OpenDecoder()) {  // back to the start
        Close();
        return false;
    }
    if (d->Count <= 0) {
        Close();
        return false;
    }
    return true;
}

void TVideoFile::Close() {
    d->CloseDecoder();
    d->Count = 0;
    d->Rate = 0;
}

bool TVideoFile::IsOpen() const { return d->Format != nullptr; }

int32_t TVideoFile::FrameCount() const { return d->Count; }

double TVideoFile::FrameRate() const { return d->Rate; }

bool TVideoFile::ReadFrame(int32_t Index, TVideoFrame& Frame) {
    if (!IsOpen() || Index < 0) return false;
    if (Index < d->Next && !d->OpenDecoder()) return false;  // going back: from the start
    while (d->Next <= Index)
        if (!d->DecodeNext()) return false;
    return d->Convert(Frame);
}

} // namespace platform
