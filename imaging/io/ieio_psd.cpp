// The Photoshop and HD Photo members of the I/O component: the shared load and save cores over the
// codec rows of the two formats.
#include "imaging/io/ieio.h"

#include "imaging/io/ieformats.h"
#include "imaging/io/ieioformats.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <cctype>

namespace imaging {

namespace {

// Each load and save first hands StartAsync a lambda that calls the same member again; when
// StartAsync takes it, the member returns at once, otherwise TIEFormatMethods does the work for
// the format's type. A load's true therefore means only "started" in the first case; in the second
// it means a result of 0 or more with fAborting clear.
bool EndsWithNoCase(const std::string& Text, const std::string& Tail) {
    // The length test must come first: std::equal walks back through Text for as many characters
    // as Tail has, so a shorter Text would be read past its beginning.
    return Text.size() >= Tail.size() &&
           std::equal(Tail.rbegin(), Tail.rend(), Text.rbegin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

} // namespace

bool TRovodErIO::LoadFromFilePSD(const std::string& FileName) {
    if (StartAsync([this, FileName] { LoadFromFilePSD(FileName); })) return true;
    return TIEFormatMethods::LoadFile(*this, ieftPSD, FileName) >= 0 && !fAborting;
}
// The task holds a reference to Stream, so the caller must keep it alive until a background load
// has ended. The file forms copy the name instead.
bool TRovodErIO::LoadFromStreamPSD(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStreamPSD(Stream); })) return true;
    return TIEFormatMethods::LoadStream(*this, ieftPSD, Stream) >= 0 && !fAborting;
}
bool TRovodErIO::LoadFromFileHDP(const std::string& FileName) {
    if (StartAsync([this, FileName] { LoadFromFileHDP(FileName); })) return true;
    return TIEFormatMethods::LoadFile(*this, ieftHDP, FileName) >= 0 && !fAborting;
}
bool TRovodErIO::LoadFromStreamHDP(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStreamHDP(Stream); })) return true;
    return TIEFormatMethods::LoadStream(*this, ieftHDP, Stream) >= 0 && !fAborting;
}

void TRovodErIO::SaveToFilePSD(const std::string& FileName) {
    if (StartAsync([this, FileName] { SaveToFilePSD(FileName); })) return;
    // Set anew by every file save, before the core runs: "a.PSB" turns it on and "a.psd" turns it
    // off, whatever the caller had chosen.
    Params().PSD_LargeDocumentFormat = EndsWithNoCase(FileName, ".psb");
    TIEFormatMethods::SaveFile(*this, ieftPSD, FileName);
}
// A stream has no extension to go by, so PSD_LargeDocumentFormat stays as the caller or an earlier
// file save left it.
void TRovodErIO::SaveToStreamPSD(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { SaveToStreamPSD(Stream); })) return;
    TIEFormatMethods::SaveStream(*this, ieftPSD, Stream);
}
void TRovodErIO::SaveToFileHDP(const std::string& FileName) {
    if (StartAsync([this, FileName] { SaveToFileHDP(FileName); })) return;
    TIEFormatMethods::SaveFile(*this, ieftHDP, FileName);
}
void TRovodErIO::SaveToStreamHDP(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { SaveToStreamHDP(Stream); })) return;
    TIEFormatMethods::SaveStream(*this, ieftHDP, Stream);
}

} // namespace imaging
