#pragma once
// What the scaled copy of a file of several pictures may cost. The copy reads, scales and writes one
// picture at a time, so its memory does not grow with the pictures: their number bounds its time
// alone, and real documents and animations are copied whatever their length. What is refused is a
// file whose pictures claim more than its bytes can honestly hold: pages or entries that share their
// data, one code stream repeated over and over, a tiny frame on a vast screen, data packed tighter
// than any picture is packed. Each refusal raises platform::Exception naming its reason.
#include "imaging/container/iebitmap.h"
#include "platform/rtl/geometry.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace app {

// A picture as its file stores it, known before it is decoded.
struct TStoredPicture {
    platform::TSize Size{0, 0};
    int32_t Bits = 0;  // bits a pixel as stored (a GIF frame: one index a byte)
};

// The pictures of a classic TIFF (its pages) or a GIF (its frames, at their own size), read from
// their directories and descriptors alone; none for another file or one that cannot be walked.
std::vector<TStoredPicture> StoredPictures(const QString& FileName, int32_t FileType);

// What reading Bitmap made: its pixels at their depth and its alpha, in bytes.
int64_t DecodedBytes(imaging::TIEBitmap& Bitmap);
// What scaling Bitmap to Target makes: the resampler gives grey at its own depth and every other
// picture, bilevel and palette ones too, at 24 bits, with its alpha. Nothing when it keeps its size.
int64_t ScaledBytes(imaging::TIEBitmap& Bitmap, platform::TSize Target);
// A GIF frame composed on a screen of Screen and scaled to Target: composing works at 24 bits and
// alpha a pixel of the whole screen, whatever the frame covers, and so does its scaled copy.
int64_t ComposedBytes(platform::TSize Screen, platform::TSize Target);
// What reading and scaling a stored page of Bits bits a pixel makes, before it is read: a bilevel
// page is read at one bit a pixel, any other into colour, and both are scaled into colour.
int64_t PageBytes(TStoredPicture Page, platform::TSize Target);

// The charges against one file's bounds, picture by picture.
class TCopyBudget {
public:
    TCopyBudget(const QString& FileName, int64_t FileBytes);

    // Raises when the file holds more pictures than its bytes can: every picture takes some bytes of
    // its own (a frame or page header, its codes), and each costs its reading and writing however
    // small it is.
    void CheckCount(int32_t Pictures) const;
    // One more picture: Stored its pixels as the file keeps them (Bits 0: already charged), Work the
    // bytes reading, composing and scaling it makes. Raises once the pictures charged so far unpack
    // to more than the file's bytes hold, or make more work than its size pays for.
    void Charge(platform::TSize Stored, int32_t Bits, int64_t Work);

private:
    QString fFileName;
    int64_t fFileBytes;
    int64_t fPacked = 0;  // the least bytes the pictures charged so far take, packed as tightly as pictures are
    int64_t fWork = 0;
};

// Raises when a DCX file lists one page several times: each entry would read the same data again.
void CheckDCXEntriesApart(const QString& FileName);

} // namespace app
