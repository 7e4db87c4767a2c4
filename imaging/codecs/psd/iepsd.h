#pragma once
// Photoshop documents (PSD, and the large-document form PSB): the merged picture and the layers,
// read and written; the content test used by format detection.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// One layer of a document, or the user mask of the layer before it (IsMask).
struct TIELayer {
    int32_t PosX = 0, PosY = 0;
    double Opacity = 1;  // 0 to 1
    std::string Name;
    bool Visible = true;
    bool Cropped = true;  // clipping byte 0
    bool IsMask = false;
    std::unique_ptr<TIEBitmap> Bitmap;
};
using TIEPSDLayers = std::vector<std::unique_ptr<TIELayer>>;

// Whether the 26 bytes at the position are a document header; the position is kept.
bool IsPSD(platform::TStream& Stream);
// Reads the document at the stream's position: the merged picture into Bitmap (nil: parameters
// only) and, with LoadLayers and a list, the layers. Without LoadLayers a list receives the layer
// of a one-layer document; with TransparencyOnly that layer's bitmap is 1-bit, of the size and place
// of the part of the layer inside the document (a layer wholly outside keeps one pixel, outside too),
// and carries only its alpha channel (what IEPSDLayerAlphaToBitmap takes), its colours not decoded.
// The colours of an RGB merged picture's partly transparent pixels are stored laid over white
// and come back without it. A bad header or data the reader cannot place sets the abort flag; damaged
// channel data leaves pixels unfilled, never more.
void ReadPSDStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool LoadLayers, TIEPSDLayers* Layers, bool TransparencyOnly = false);
// Writes Bitmap as the merged picture with the layers (nil or empty: none), every channel
// run-length packed. The picture's transparency, where some pixel is less than opaque, is the
// channel after the colour ones (not in bitmap and palette documents), marked so by a negative layer
// count, and an RGB picture's partly transparent pixels go in laid over white (so the colours
// come back within what 8 or 16 bits of the blend keep); a transparent picture without layers is
// written with itself as its one layer. IOParams.SamplesPerPixel of 1
// or 2 (grey, with or without transparency, as the reader reports a grey document) asks for a grey
// document: a colour picture whose pixels are all grey is written as one. A pixel format without a
// colour mode sets the abort flag and writes nothing.
void WritePSDStream(platform::TStream& Stream, TIOParamsVals& IOParams, TProgressRec& Progress, TIEBitmap& Bitmap,
                    const TIEPSDLayers* Layers);

// The picture's alpha channel made from the layer's: the layer's transparency at its offset, fully
// transparent elsewhere (a layer without alpha counts as opaque).
void IEPSDLayerAlphaToBitmap(const TIELayer& Layer, TIEBitmap& Bitmap);

// PackBits coding of one row (also used by the tests).
std::vector<uint8_t> IEPackBitsRow(const uint8_t* Row, size_t Length);
// Unpacks into Out (Length bytes), never past its end; returns the packed bytes consumed.
size_t IEUnpackBitsRow(const uint8_t* Packed, size_t PackedLength, uint8_t* Out, size_t Length);

// Put the PSD row into the codec table.
void IERegisterPsdCodec();

} // namespace imaging
