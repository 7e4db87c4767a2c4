#pragma once
// How far the scaled copy of one file has come. The copy reads, scales and writes one picture
// (page, frame, entry) at a time on the thread that asked for it, and reports as it goes: each
// picture it begins, and within a long one how far its reading and its scaling have come. Reports
// go to the innermost scope on the copy's thread, and nowhere without one; reports made on other
// threads (a resampler's workers) go nowhere either.
#include <cstdint>
#include <functional>

namespace app {

// Done: the pictures done, with the part of the one in hand (0 <= Done <= Total); Total: the
// pictures of the file, at least 1.
using TCopyProgressSink = std::function<void(double Done, int32_t Total)>;

class TCopyProgressScope {
public:
    explicit TCopyProgressScope(TCopyProgressSink Sink);
    ~TCopyProgressScope();
    TCopyProgressScope(const TCopyProgressScope&) = delete;
    TCopyProgressScope& operator=(const TCopyProgressScope&) = delete;

private:
    friend void ReportCopyPart(double Part);
    friend void ReportCopyPicture(int32_t Index, int32_t Total);
    friend void ReportCopyWritten(double Percent);
    friend void ReportCopyCarried(double Passes);
    friend void ReportCopyPlaced(int32_t Percent);
    TCopyProgressSink fSink;
    TCopyProgressScope* fOuter;
    int32_t fIndex = 0, fTotal = 1;  // the picture in hand and the file's pictures
    double fPart = 0;                 // how far the picture in hand has come
    bool fCarried = false;            // the copy was rewritten for its metadata
};

// Picture Index (from 0) of the Total the file holds is begun: Index are done.
void ReportCopyPicture(int32_t Index, int32_t Total);
// The reading of the picture in hand has come Percent of its way (a reader's progress), its
// scaling (the resampler's row reports), or its writing (a writer's rows): each is taken as a third
// of a picture's work, in that order.
void ReportCopyRead(int32_t Percent);
// A share of a scaling or a writing (a vast picture's division back, a GIF frame's regions) is finer
// than a whole percent.
void ReportCopyScaled(double Percent);
void ReportCopyWritten(double Percent);
// Percent of the copy's bytes have gone into its file, after the rows of its last picture: the last
// picture's writing third is shared between its rows and the bytes of every picture
// (4 / (4 + pictures) of it to the rows).
void ReportCopyPlaced(int32_t Percent);
// Before that, the copy is rewritten to carry the source's metadata, as many times as it carries
// kinds of it: Passes is the bytes moved so far over the copy's size. Where that happens, the bytes'
// share is halved: the rewrites take the first half (half of it after one pass, two thirds after two,
// never all), the file the second.
void ReportCopyCarried(double Passes);

} // namespace app
