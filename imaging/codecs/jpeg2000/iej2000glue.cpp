#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include "imaging/container/iebase.h"
#include "imaging/container/iedecodestop.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>

namespace imaging::j2000 {

namespace {

constexpr OPJ_SIZE_T kChunk = 65536;
constexpr OPJ_SIZE_T kFailed = static_cast<OPJ_SIZE_T>(-1);

TStreamLink& LinkOf(void* UserData) { return *static_cast<TStreamLink*>(UserData); }

OPJ_SIZE_T ReadFn(void* Buffer, OPJ_SIZE_T Count, void* UserData) {
    TStreamLink& link = LinkOf(UserData);
    if (link.Stopped || (link.Progress != nullptr && IEAbortingOrStopAsked(*link.Progress))) {
        link.Stopped = true;
        return kFailed;
    }
    const int64_t got = link.Stream->Read(Buffer, static_cast<int64_t>(Count));
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : kFailed;
}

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
    return link.Stream->Seek(link.Origin + Offset, platform::TSeekOrigin::soBeginning) == link.Origin + Offset;
}

OPJ_OFF_T ReadSkipFn(OPJ_OFF_T Count, void* UserData) {
    TStreamLink& link = LinkOf(UserData);
    const int64_t here = link.Stream->GetPosition();
    int64_t target = here + Count;
    if (target < link.Origin) return -1;
    // a reading stream stops at its end; the library treats a short skip as the end of the data
    const int64_t size = link.Stream->GetSize();
    if (Count > 0 && size >= 0 && target > size) target = size;
    if (link.Stream->Seek(target, platform::TSeekOrigin::soBeginning) != target) return -1;
    return target - here;
}

// The writer skips only to reserve a box header that it fills in later: the gap is written as zeros
// so that any stream, not only one that seeks past its end, can take it.
OPJ_OFF_T WriteSkipFn(OPJ_OFF_T Count, void* UserData) {
    TStreamLink& link = LinkOf(UserData);
    if (Count < 0) {
        const int64_t target = link.Stream->GetPosition() + Count;
        if (target < link.Origin || link.Stream->Seek(target, platform::TSeekOrigin::soBeginning) != target) return -1;
        return Count;
    }
    static const uint8_t zeros[256] = {};
    for (OPJ_OFF_T left = Count; left > 0;) {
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
    if (errors.size() < 4096) errors += Message;
}

} // namespace

TOpjStream OpenReadStream(TStreamLink& Link) {
    Link.Origin = Link.Stream->GetPosition();
    TOpjStream s(opj_stream_create(kChunk, OPJ_TRUE));
    if (!s) return s;
    const int64_t size = Link.Stream->GetSize();
    opj_stream_set_user_data(s.get(), &Link, nullptr);
    opj_stream_set_user_data_length(s.get(), size > Link.Origin ? static_cast<OPJ_UINT64>(size - Link.Origin) : 0);
    opj_stream_set_read_function(s.get(), ReadFn);
    opj_stream_set_skip_function(s.get(), ReadSkipFn);
    opj_stream_set_seek_function(s.get(), SeekFn);
    return s;
}

TOpjStream OpenWriteStream(TStreamLink& Link) {
    Link.Origin = Link.Stream->GetPosition();
    TOpjStream s(opj_stream_create(kChunk, OPJ_FALSE));
    if (!s) return s;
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
