/*
 * Connects OpenJPEG's output to a platform stream and gathers the library's messages.
 * OpenWriteStream notes where the output begins and registers the callbacks, which get the same
 * link back as their user data. The library's offsets count from that origin, so the output may
 * start in the middle of a stream. A write that falls short is also noted in the link.
 */
#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>

namespace imaging::j2000 {

namespace {

constexpr OPJ_SIZE_T kChunk = 65536;
constexpr OPJ_SIZE_T kFailed = static_cast<OPJ_SIZE_T>(-1);

TStreamLink& LinkOf(void* UserData) { return *static_cast<TStreamLink*>(UserData); }

OPJ_SIZE_T WriteFn(void* Buffer, OPJ_SIZE_T Count, void* UserData) {
    TStreamLink& link = LinkOf(UserData);
    const int64_t put = link.Stream->Write(Buffer, static_cast<int64_t>(Count));
    if (put != static_cast<int64_t>(Count)) {
        link.Failed = true;
        return kFailed;
    }
    return Count;
}

OPJ_BOOL SeekFn(OPJ_OFF_T Offset, void* UserData) {
    TStreamLink& link = LinkOf(UserData);
    if (Offset < 0) return OPJ_FALSE;
    // With an origin of 100, offset 12 seeks to 112; landing anywhere else is a failure.
    return link.Stream->Seek(link.Origin + Offset, platform::TSeekOrigin::soBeginning) == link.Origin + Offset;
}

// The writer skips only to reserve a box header that it fills in later: the gap is written as zeros
// so that any stream, not only one that seeks past its end, can take it.
OPJ_OFF_T WriteSkipFn(OPJ_OFF_T Count, void* UserData) {
    TStreamLink& link = LinkOf(UserData);
    if (Count < 0) {
        const int64_t target = link.Stream->GetPosition() + Count;
        // A skip back must not reach what stood before the output: from 120 with origin 100, a
        // count of -30 gives 90 and is refused.
        if (target < link.Origin || link.Stream->Seek(target, platform::TSeekOrigin::soBeginning) != target) return -1;
        return Count;
    }
    static const uint8_t zeros[256] = {};
    for (OPJ_OFF_T left = Count; left > 0;) {
        // A gap of 600 bytes goes out as 256, 256 and 88 zeros.
        const int64_t n = std::min<int64_t>(left, sizeof zeros);
        if (link.Stream->Write(zeros, n) != n) {
            link.Failed = true;
            return -1;
        }
        left -= n;
    }
    return Count;
}

void Drop(const char*, void*) {}
void Keep(const char* Message, void* UserData) {
    std::string& errors = *static_cast<std::string*>(UserData);
    // The limit is tested before appending, so the last message is kept in full and may carry the
    // text past 4096.
    if (errors.size() < 4096) errors += Message;
}

} // namespace

TOpjStream OpenWriteStream(TStreamLink& Link) {
    Link.Origin = Link.Stream->GetPosition();
    TOpjStream s(opj_stream_create(kChunk, OPJ_FALSE));
    if (!s) return s;
    // The library keeps only the link's address and, with no free function given, never releases
    // it: the link must outlive the stream.
    opj_stream_set_user_data(s.get(), &Link, nullptr);
    opj_stream_set_write_function(s.get(), WriteFn);
    opj_stream_set_skip_function(s.get(), WriteSkipFn);
    opj_stream_set_seek_function(s.get(), SeekFn);
    return s;
}

void SilenceCodec(opj_codec_t* Codec, std::string& Errors) {
    opj_set_info_handler(Codec, Drop, nullptr);
    opj_set_warning_handler(Codec, Drop, nullptr);
    opj_set_error_handler(Codec, Keep, &Errors);
}

} // namespace imaging::j2000
