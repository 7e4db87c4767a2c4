#pragma once
// Scaling a picture whose transparent pixels hold a colour nobody sees (a GIF frame composed on its
// screen holds the background colour there, a PNG or BMP with alpha often black or white): each
// pixel's colour counts by how much of it shows, so that the scaled edges of what shows keep its
// colours instead of taking on the hidden ones as a dark or pale fringe.
#include "imaging/container/iebase.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/resample.h"

#include <cstdint>

namespace app {

// Scales Bitmap to Width x Height with Filter (nothing when it has that size); an ie24RGB picture
// with an alpha channel (grey ones with alpha are read as such) has its colours weighted by alpha,
// other pictures are scaled as they are. Reports how far it has come as the copy's scaling
// (ReportCopyScaled) from From percent of it on: the part before From is the caller's (a picture
// made for the scaling). Raises platform::Exception, leaving Bitmap to be let go, when a stop is
// asked of the thread's reads (imaging::TIEDecodeStopScope) while it scales.
void ScaleByWhatShows(imaging::TIEBitmap& Bitmap, int32_t Width, int32_t Height, imaging::TResampleFilter Filter,
                      int32_t From = 0);

// The colours of an ie24RGB picture with an alpha channel weighted by alpha, as ScaleByWhatShows
// weights them before it scales; and divided back, as it does after (nothing for other pictures).
// Each tells OnProgress, when set, how far it has come through a vast picture. A part of a scaled
// picture made again alone (imaging::TIEResamplePart) goes through the same two.
void WeightByWhatShows(imaging::TIEBitmap& Bitmap, const imaging::TIEProgressEvent& OnProgress = {});
void UnweightByWhatShows(imaging::TIEBitmap& Bitmap, const imaging::TIEProgressEvent& OnProgress = {});

// Raises platform::Exception when a stop is asked of the thread's reads (the copy window's Cancel):
// the long steps of a copy between its decode and its writer call it from their row reports.
void LeaveWhenStopAsked();

} // namespace app
