#pragma once
// What the reader and the writer share around OpenJPEG: the writer's stream running on the system's
// streams, and the owners of its codec, stream and image objects (the reader's decodes run in a
// helper, j2kdecode.h).
#include <openjpeg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TCodecFree {
    void operator()(opj_codec_t* p) const { opj_destroy_codec(p); }
};
struct TStreamFree {
    void operator()(opj_stream_t* p) const { opj_stream_destroy(p); }
};
// The samples of an image that a decoder helper decoded: not in memory but in the helper's output
// file (descriptor Fd; mapped at Map when it is), each component's rows at its offset, the low
// Bytes bytes of each sample (decoderhelper::TJ2KComponent). Keep owns the file.
struct THelperSamples {
    struct TComponent {
        uint64_t Offset;
        uint32_t Bytes;
    };
    int Fd = -1;
    const uint8_t* Map = nullptr;
    std::vector<TComponent> Components;
    std::shared_ptr<void> Keep;
};
// An image with helper samples has no data in its components; its owner holds the samples.
struct TImageFree {
    std::shared_ptr<const THelperSamples> Samples;
    void operator()(opj_image_t* p) const { opj_image_destroy(p); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecFree>;
using TOpjStream = std::unique_ptr<opj_stream_t, TStreamFree>;
using TImage = std::unique_ptr<opj_image_t, TImageFree>;

// The library's view of Stream from its current position on (positions count from there), for
// writing: a short write is recorded in Failed.
struct TStreamLink {
    platform::TStream* Stream = nullptr;
    int64_t Origin = 0;
    bool Failed = false;
};
TOpjStream OpenWriteStream(TStreamLink& Link);

// The library reports problems through callbacks; errors are kept (for tests and logs), warnings and
// information dropped.
void SilenceCodec(opj_codec_t* Codec, std::string& Errors);

} // namespace imaging::j2000
