/*
 * Encodes short synthetic clips through libavcodec and libavformat and supplies the colours to
 * check them against. WriteClip opens an encoder and a muxer, paints one reused frame per index
 * with the fill routine for the pixel format, and passes finished packets straight to the file.
 * The painters and a test's expectations both take their colour from VideoFrameColour, and
 * NearColour absorbs the coding loss.
 */
#include "videofixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdlib>
#include <stdexcept>

namespace videotest {

namespace {

// Away from the gamut's edges, where the lossy codecs' colour rounding is largest.
constexpr imaging::TRGB kColours[] = {
    {.b = 40, .g = 40, .r = 200},  {.b = 40, .g = 200, .r = 40},  {.b = 200, .g = 40, .r = 40},
    {.b = 40, .g = 200, .r = 200}, {.b = 200, .g = 200, .r = 40}, {.b = 200, .g = 40, .r = 200},
};

// The libav calls return a negative code on failure, so zero and positive results pass.
void Check(int Result, const char* What) {
    if (Result < 0) throw std::runtime_error(std::string("making a clip: ") + What);
}

// BT.601 limited range, as the decoders convert back.
void FillYuv(AVFrame* Frame, int32_t Index) {
    // Colour 0 (r 200, g 40, b 40) gives y 91, u 104, v 198; the added 0.5 makes the cast round to
    // nearest.
    const imaging::TRGB c = VideoFrameColour(Index);
    const double r = c.r, g = c.g, b = c.b;
    const auto y = uint8_t(16 + 0.257 * r + 0.504 * g + 0.098 * b + 0.5);
    const auto u = uint8_t(128 - 0.148 * r - 0.291 * g + 0.439 * b + 0.5);
    const auto v = uint8_t(128 + 0.439 * r - 0.368 * g - 0.071 * b + 0.5);
    for (int32_t row = 0; row < Frame->height; ++row) {
        const bool upper = row < Frame->height / 2;
        // Rows are stepped by linesize because the buffer may pad them beyond the width; 16 is
        // black in limited range.
        for (int32_t x = 0; x < Frame->width; ++x) Frame->data[0][row * Frame->linesize[0] + x] = upper ? y : 16;
        if (row % 2 == 0)
            for (int32_t x = 0; x < Frame->width / 2; ++x) {
                // Chroma has half the resolution both ways, so it is written on even rows only;
                // 128 is neutral and keeps the lower half black.
                Frame->data[1][row / 2 * Frame->linesize[1] + x] = upper ? u : 128;
                Frame->data[2][row / 2 * Frame->linesize[2] + x] = upper ? v : 128;
            }
    }
}

void FillBgr(AVFrame* Frame, int32_t Index) {
    const imaging::TRGB c = VideoFrameColour(Index);
    for (int32_t row = 0; row < Frame->height; ++row) {
        uint8_t* p = Frame->data[0] + row * Frame->linesize[0];
        const bool upper = row < Frame->height / 2;
        for (int32_t x = 0; x < Frame->width; ++x, p += 3) {
            p[0] = upper ? c.b : 0, p[1] = upper ? c.g : 0, p[2] = upper ? c.r : 0;
        }
    }
}

} // namespace

// The six colours repeat, so frame 6 looks like frame 0: a colour tells the index only modulo 6.
imaging::TRGB VideoFrameColour(int32_t Index) { return kColours[Index % std::size(kColours)]; }

bool NearColour(const imaging::TRGB& Pixel, const imaging::TRGB& Colour) {
    // Two different palette colours are 160 apart in at least one channel, so a tolerance of 24
    // cannot confuse them.
    return std::abs(Pixel.r - Colour.r) <= 24 && std::abs(Pixel.g - Colour.g) <= 24 && std::abs(Pixel.b - Colour.b) <= 24;
}

void WriteClip(const std::string& FileName, TClipKind Kind, int32_t Frames, int32_t Width, int32_t Height, int32_t Gop) {
    const char* muxer = Kind == TClipKind::Mpeg ? "mpeg" : Kind == TClipKind::Wmv ? "asf" : "avi";
    const AVCodecID codecId = Kind == TClipKind::Mpeg  ? AV_CODEC_ID_MPEG1VIDEO
                              : Kind == TClipKind::Wmv ? AV_CODEC_ID_WMV2
                              : Kind == TClipKind::Avi ? AV_CODEC_ID_MPEG4
                                                       : AV_CODEC_ID_RAWVIDEO;
    AVFormatContext* out = nullptr;
    Check(avformat_alloc_output_context2(&out, nullptr, muxer, FileName.c_str()), "muxer");
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec) throw std::runtime_error("making a clip: no encoder");
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = Width;
    enc->height = Height;
    enc->time_base = AVRational{1, 25};
    enc->framerate = AVRational{25, 1};
    enc->pix_fmt = Kind == TClipKind::RawAvi ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
    enc->gop_size = Gop;
    enc->max_b_frames = Kind == TClipKind::Mpeg ? 2 : 0;
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag this fixes the quantiser at 2, a fine one, which keeps the colour error
    // small.
    enc->global_quality = FF_QP2LAMBDA * 2;
    // Must be set before the encoder opens, since it decides whether the codec headers go to
    // extradata, where such containers need them.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(enc, codec, nullptr), "encoder");
    Check(avcodec_parameters_from_context(stream->codecpar, enc), "parameters");
    stream->time_base = enc->time_base;
    Check(avio_open(&out->pb, FileName.c_str(), AVIO_FLAG_WRITE), "file");
    Check(avformat_write_header(out, nullptr), "header");

    AVFrame* frame = av_frame_alloc();
    frame->width = Width;
    frame->height = Height;
    frame->format = enc->pix_fmt;
    Check(av_frame_get_buffer(frame, 0), "frame");
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // Packets carry times in encoder units of 1/25 s, but writing the header may have
            // given the stream another time base.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            Check(av_interleaved_write_frame(out, packet), "packet");
        }
    };
    for (int32_t i = 0; i < Frames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; painting over
        // it would change a frame not yet encoded.
        Check(av_frame_make_writable(frame), "writable");
        if (Kind == TClipKind::RawAvi)
            FillBgr(frame, i);
        else
            FillYuv(frame, i);
        frame->pts = i;
        Check(avcodec_send_frame(enc, frame), "encode");
        drain();
    }
    // A null frame starts the flush: the encoder gives out the packets it held back, such as those
    // delayed by B-frames, and they must be written before the trailer.
    Check(avcodec_send_frame(enc, nullptr), "flush");
    drain();
    Check(av_write_trailer(out), "trailer");
    avio_closep(&out->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(out);
}

} // namespace videotest
