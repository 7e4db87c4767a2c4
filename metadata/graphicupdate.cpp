/*
 * Saves metadata into JPEG, PSD and TIFF graphics, and finds an IPTC or XMP block in them. A save
 * picks a method by the graphic's header, lets it write a complete updated copy, and only then
 * replaces the original. Streams are copied back from a temporary stream, files are replaced
 * through an atomic batch, and IStreamPersist objects make a round trip through memory.
 * TGraphicMetadataWriter supplies the method for each format and leaves the rest to
 * DoSaveToGraphic.
 */
#include "metadata/graphicupdate.h"

#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/jpegsegments.h"
#include "metadata/rewritereports.h"
#include "metadata/tiffparser.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace metadata {

namespace {

// A temporary file nobody else can open: anonymous (O_TMPFILE) where the file system allows it,
// otherwise created exclusively with mode 0600 and unlinked at once. It vanishes when closed.
std::unique_ptr<TStream> CreateAnonymousTempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = folder + "/metadata-XXXXXX";
        // mkostemp replaces the X characters in the string itself, so the pattern then holds the
        // real name for unlink. The open descriptor keeps the file usable once that name is gone.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw platform::EFCreateError(pattern, platform::SystemErrorMessage(errno));
        ::unlink(pattern.c_str());
    }
    return std::make_unique<platform::THandleStream>(fd, true);
}

TSaveToGraphicMethod ChooseSaveMethod(TStream& graphic, const TGetGraphicSaveMethod& getSaveMethod) {
    // Rewound before the callback looks at the header and again after it, so that the chosen
    // method starts at the first byte. With no method, the exception comes before a copy is begun.
    graphic.SetPosition(0);
    TSaveToGraphicMethod method = getSaveMethod ? getSaveMethod(graphic) : TSaveToGraphicMethod();
    if (!method) throw EUnsupportedGraphicFormat();
    graphic.SetPosition(0);
    return method;
}

} // namespace

TSaveToGraphicMethod SaveMethodByFormat(TStream& graphic, TSaveToGraphicMethod jpeg, TSaveToGraphicMethod psd,
                                        TSaveToGraphicMethod tiff) {
    if (HasJPEGHeader(graphic)) return jpeg;
    if (HasPSDHeader(graphic)) return psd;
    // A plain TIFF only: a camera-raw file with a magic number of its own is read as a TIFF, but a
    // rewrite would give it the TIFF magic number, which its readers do not take; a Canon raw file
    // would lose the rest of its header.
    TEndianness endianness;
    if (TryReadTiffHeader(graphic, endianness, false) && !HasCanonRawHeader(graphic)) return tiff;
    return {};
}

IMetadataBlockPtr FindMetadataBlockInGraphic(TStream& stream, TMetadataBlockKind kind, bool& recognized) {
    const bool iptc = kind == TMetadataBlockKind::mbIPTC;
    auto matches = [iptc](IMetadataBlock& block) { return iptc ? block.IsIPTCBlock(true) : block.IsXMPBlock(true); };
    // Tells two empty results apart: nullptr with true means a known format without the block,
    // nullptr with false a format that is not handled here.
    recognized = true;
    if (HasJPEGHeader(stream)) {
        // XMP is matched against the App1 segments themselves. IPTC lies one level deeper, in the
        // blocks inside an App13 segment.
        IJPEGHeaderParserPtr segments = JPEGHeader(stream, JPEGMarkers({iptc ? jmApp13 : jmApp1}));
        while (segments->MoveNext()) {
            if (!iptc) {
                if (matches(*segments->Current())) return segments->Current();
                continue;
            }
            auto blocks = segments->Current()->GetEnumerator();
            while (blocks && blocks->MoveNext())
                if (matches(*blocks->Current())) return blocks->Current();
        }
        return nullptr;
    }
    if (HasPSDHeader(stream)) {
        TPSDInfo info;
        IAdobeResBlockEnumeratorPtr blocks = ParsePSDHeader(stream, info);
        while (blocks->MoveNext())
            if (matches(*blocks->Current())) return blocks->Current();
        return nullptr;
    }
    TEndianness endianness;
    if (TryReadTiffLikeHeader(stream, endianness, false)) {
        ITiffParserPtr parser = ParseTiff(stream);
        TTiffParserEnumerator directories = parser->GetEnumerator();
        ITiffTagPtr tag;
        // Only the first directory is searched. Tag 33723 is accepted as IPTC by its number alone,
        // while tag 700 must also pass the XMP test.
        if (directories.MoveNext() && directories.Current()->FindTag(iptc ? 33723 : 700, tag) && (iptc || matches(*tag)))
            return tag;
        return nullptr;
    }
    recognized = false;
    return nullptr;
}

void DoSaveToGraphic(TStream& graphic, const TGetGraphicSaveMethod& getSaveMethod) {
    TSaveToGraphicMethod method = ChooseSaveMethod(graphic, getSaveMethod);
    std::unique_ptr<TStream> temp;
    // Goes by the size before the rewrite, as the new size is not known yet.
    if (graphic.GetSize() < kInMemoryGraphicLimit)
        temp = std::make_unique<platform::TMemoryStream>();
    else
        temp = CreateAnonymousTempFile();
    // The method reads the graphic while it writes, so its output needs a stream of its own. If it
    // throws, the copying back below has not begun.
    method(graphic, *temp);
    graphic.SetPosition(0);
    const int64_t size = temp->GetSize();
    temp->SetPosition(0);
    // In parts, each reported: the graphic may be a copy of hundreds of megabytes.
    constexpr int64_t kPart = int64_t{8} << 20;
    // A result of 20 MiB goes over in parts of 8, 8 and 4, and an empty one skips the loop.
    for (int64_t at = 0; at < size; at += kPart) {
        const int64_t part = std::min(kPart, size - at);
        graphic.CopyFrom(*temp, part);
        TRewriteReports::Moved(part);
    }
    // Cuts off the old tail when the new copy is shorter. Without this, leftover bytes would
    // follow the new end.
    graphic.SetSize(size);
}

// A user's file is never rewritten in place: the updated copy replaces it atomically, so a failure at
// any point leaves the old file whole.
void DoSaveToGraphic(const std::string& fileName, const TGetGraphicSaveMethod& getSaveMethod) {
    platform::TAtomicFileBatch batch;
    DoSaveToGraphic(fileName, getSaveMethod, batch);
    batch.Commit();
}

void DoSaveToGraphic(const std::string& fileName, const TGetGraphicSaveMethod& getSaveMethod,
                     platform::TAtomicFileBatch& batch) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    TSaveToGraphicMethod method = ChooseSaveMethod(file, getSaveMethod);
    struct stat info {};
    // The mask drops the file type bits, so 0100600 becomes 0600 and the old file's mode is passed
    // on. 0644 serves when fstat fails.
    const int permissions = ::fstat(file.Handle(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : 0644;
    // The lambda borrows the local file and method, so it is valid only while this call runs.
    // Committing the batch is left to the caller.
    batch.Add(fileName, [&](TStream& updated) { method(file, updated); }, permissions);
}

void DoSaveToGraphic(IStreamPersist& graphic, const TGetGraphicSaveMethod& getSaveMethod) {
    platform::TMemoryStream stream;
    graphic.SaveToStream(stream);
    // An exception here skips LoadFromStream, so the object is reloaded only from a finished copy.
    DoSaveToGraphic(stream, getSaveMethod);
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

TSaveToGraphicMethod TGraphicMetadataWriter::GetSaveMethod(TStream& graphic) {
    // The lambdas hold this, so the returned method must not outlive the writer.
    return SaveMethodByFormat(
        graphic, [this](TStream& in, TStream& out) { DoSaveToJPEG(in, out); },
        [this](TStream& in, TStream& out) { DoSaveToPSD(in, out); },
        [this](TStream& in, TStream& out) { DoSaveToTIFF(in, out); });
}

void TGraphicMetadataWriter::SaveToGraphic(const std::string& fileName) {
    DoSaveToGraphic(fileName, [this](TStream& g) { return GetSaveMethod(g); });
}

void TGraphicMetadataWriter::SaveToGraphic(const std::string& fileName, platform::TAtomicFileBatch& batch) {
    DoSaveToGraphic(fileName, [this](TStream& g) { return GetSaveMethod(g); }, batch);
}

void TGraphicMetadataWriter::SaveToGraphic(TStream& graphic) {
    DoSaveToGraphic(graphic, [this](TStream& g) { return GetSaveMethod(g); });
}

void TGraphicMetadataWriter::SaveToGraphic(IStreamPersist& graphic) {
    DoSaveToGraphic(graphic, [this](TStream& g) { return GetSaveMethod(g); });
}

} // namespace metadata
