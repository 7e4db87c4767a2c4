// Hidden data on the processing component.
#include <limits>
#include <string>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iehiddendata.h"
#include "imaging/processing/ieproc.h"

namespace imaging {

namespace {

// Stores a block of bytes or a text inside the attached picture and reads it back. The text
// methods go through the byte methods, which return 0 if the image fails the 24-bit format check.
// A write saves an undo entry first when auto undo is on and refreshes afterwards; a read does
// neither.
const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

} // namespace

int32_t TRovodErProc::WriteHiddenData(const void* data, int32_t count) {
    if (!CheckBitmapFormat(k24Bit)) return 0;
    if (fAutoUndo) SaveUndoCaptioned("WriteHiddenData", TIEUndoSource::ieuImage);
    const int32_t stored = IEWriteHiddenData(fIEBitmap, static_cast<const uint8_t*>(data), count);
    Update();
    NotifyFinishWork();
    return stored;
}

int32_t TRovodErProc::ReadHiddenData(void* data, int32_t maxlen) {
    if (!CheckBitmapFormat(k24Bit)) return 0;
    const int32_t length = IEReadHiddenData(fIEBitmap, static_cast<uint8_t*>(data), maxlen);
    NotifyFinishWork();
    return length;
}

int32_t TRovodErProc::WriteHiddenText(const std::string& text) {
    // The byte methods count in int32_t, so a longer text is refused before the cast could cut its
    // size.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
    return WriteHiddenData(text.data(), static_cast<int32_t>(text.size()));
}

std::string TRovodErProc::ReadHiddenText() {
    // With no buffer this pass just asks for the length, so that the string is sized before the
    // second pass fills it.
    const int32_t length = ReadHiddenData(nullptr, 0);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    ReadHiddenData(text.data(), length);
    return text;
}

int32_t TRovodErProc::GetHiddenDataSpace() {
    if (!CheckBitmapFormat(k24Bit)) return 0;
    return IEGetHiddenDataSpace(fIEBitmap);
}

void TRovodErProc::ClearHiddenText() {
    const std::vector<uint8_t> zeros(static_cast<size_t>(GetHiddenDataSpace()), 0);
    // The zeros span the whole capacity, so old content is overwritten before the empty block is
    // stored. Each write makes its own undo entry under auto undo.
    WriteHiddenData(zeros.data(), static_cast<int32_t>(zeros.size()));
    WriteHiddenData(nullptr, 0);
    NotifyFinishWork();
}

} // namespace imaging
