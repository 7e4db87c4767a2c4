#pragma once
// Rewriting a TIFF structure with changed directories: every directory of the source chain becomes a
// directory rewriter holding the tags to write (copies of source tags, tags from memory, child
// directories), a callback decides per directory what is added and which old tags are dropped, and
// the new file is laid out (directories, out-of-line values, image data) and written in the source's
// byte order.
//
// Each directory of the source is rewritten once per save: a directory reached by several pointers
// (or by a pointer and the chain) is written once and every pointer to it holds its new place. A
// pointer that leads to no directory the save carries (beyond the data, no readable directory there,
// or back into a directory that contains it) is dropped, as are directory pointers among tags held in
// memory: their values are offsets into the file they were read from, and in the new file they would
// lead into unrelated data.
#include "metadata/streampersist.h"
#include "metadata/tiffparser.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace metadata {

class TTiffDirectoryRewriter;
class TTiffRewriteSession;

class ITiffRewriteCallback {
public:
    virtual ~ITiffRewriteCallback() = default;
    // Called once per directory rewriter before the source's tags are considered; may add tags and
    // sub-directories or ignore the directory.
    virtual void AddTagsToWrite(TTiffDirectoryRewriter& rewriter) = 0;
    // Called for each source tag about to be written; clearing `rewrite` drops it.
    virtual void RewritingOldTag(ITiffDirectory& source, TTiffTagID tagID, TTiffDataType dataType,
                                 bool& rewrite) = 0;
};

class TTiffDirectoryRewriter {
public:
    // One tag of the new directory: a source tag copied, a tag from memory, the new image-data
    // offsets or byte counts, or the offset of a child directory.
    class TTagToWrite {
    public:
        virtual ~TTagToWrite() = default;
        TTiffTagID ID() const { return fInfo.ID; }
        TTiffDataType DataType() const { return fInfo.DataType; }
        int32_t ElementCount() const { return fInfo.ElementCount; }
        uint32_t OldDataOffset() const { return fInfo.DataOffset; }
        uint32_t NewDataOffset() const { return fNewDataOffset; }
        void SetNewDataOffset(uint32_t value) { fNewDataOffset = value; }
        int64_t DataSize() const { return fInfo.DataSize(); }
        // The value in `endianness`; a value of at most 4 bytes as exactly 4 bytes.
        virtual void WriteData(TStream& stream, TEndianness endianness) = 0;
        // The value in host byte order.
        virtual std::vector<uint8_t> HostBytes() = 0;
        // The directories a pointer tag leads to, one per element.
        virtual int SubDirectoryCount() const { return 0; }
        virtual TTiffDirectoryRewriter* SubDirectory(int index = 0) const { return nullptr; }

    protected:
        TTiffTagInfo fInfo;
        uint32_t fNewDataOffset = 0;
    };
    struct TImageItem {
        uint32_t ByteCount = 0;
        uint32_t OldOffset = 0;
        uint32_t NewOffset = 0;
    };

    // Builds the tags to write for `source` (none: a directory of added tags only).
    TTiffDirectoryRewriter(ITiffDirectory* source, ITiffRewriteCallback* callback);
    // Keeps a found directory (and so its parser and stream) alive while it is rewritten.
    TTiffDirectoryRewriter(std::shared_ptr<ITiffDirectory> source, ITiffRewriteCallback* callback);
    ~TTiffDirectoryRewriter();
    TTiffDirectoryRewriter(const TTiffDirectoryRewriter&) = delete;
    TTiffDirectoryRewriter& operator=(const TTiffDirectoryRewriter&) = delete;

    // Only during AddTagsToWrite (else EInvalidOperation "Tags can only be added during
    // AddTagsToWrite"); a second tag with the same number raises ETagAlreadyExists. A directory
    // pointer given as a tag is not added (its value points into the file it was read from).
    void AddTag(ITiffTag& source);
    // The data source's saved form as bytes, written as they are whatever `dataType` says (a metadata
    // block, not numbers to turn to the file's byte order); the last element is padded with zeros.
    void AddTag(TTiffTagID id, IStreamPersist& dataSource, TTiffDataType dataType);
    void AddSubDirectory(TTiffTagID offsetID, ITiffDirectory& subDirectory, ITiffRewriteCallback* callback);
    void IgnoreDirectory() { fRewriteSource = false; }
    void RemoveTag(int index) { fTagsToWrite.erase(fTagsToWrite.begin() + index); }
    // Index of the tag with `id`, or -1 with `insertAt` set to where it belongs (once gathered).
    int FindTag(TTiffTagID id, int& insertAt) const;

    // The source directory; a directory of a save that took nothing from its source and added nothing
    // lets it go once its tags are gathered (none then).
    ITiffDirectory* Source() const { return fHold ? fHold->Source : nullptr; }
    bool RewriteSource() const { return fRewriteSource; }
    int TagCount() const { return static_cast<int>(fTagsToWrite.size()); }
    TTagToWrite& GetTag(int index) const { return *fTagsToWrite[index]; }
    const std::vector<TImageItem>& ImageInfo() const;
    uint32_t NewIFDOffset() const { return fNewIFDOffset; }

private:
    friend class TTiffRewriteLayout;
    friend class TTiffRewriteSession;
    friend void RewriteTiff(TStream&, TStream&, ITiffRewriteCallback*);
    // A directory of a save, built by Initialize.
    TTiffDirectoryRewriter(std::shared_ptr<ITiffDirectory> source, TTiffRewriteSession& session);
    void Initialize(ITiffRewriteCallback* callback);
    void Gather(ITiffRewriteCallback* callback);  // Initialize's work while the directory is being built
    void AddPointer(const TTiffTagInfo& info, ITiffRewriteCallback* callback);
    void Insert(std::unique_ptr<TTagToWrite> tag);
    bool Has(TTiffTagID id) const;  // also while the tags are being gathered
    void SortGathered();            // the tags into rising order, as the directory is written
    void CheckImageData(TTiffTagID offsetsID, TTiffTagID byteCountsID);
    // `entries` is room for the directory's entries, reused from one directory to the next.
    void Write(TStream& stream, int64_t start, TEndianness endianness, std::vector<uint8_t>& entries);

    // What a directory holds of its source (the directory, kept alive with its parser and stream when
    // shared, the parser, the image data to move) and the session a rewriter made by its user owns,
    // apart from the rewriter: a file may hold a million directories without entries, and each keeps
    // only its small rewriter once gathered.
    struct TSourceHold {
        ITiffDirectory* Source = nullptr;
        std::shared_ptr<ITiffDirectory> Directory;
        ITiffParserPtr Parser;
        std::vector<TImageItem> ImageInfo;
        std::unique_ptr<TTiffRewriteSession> OwnSession;
    };

    std::vector<std::unique_ptr<TTagToWrite>> fTagsToWrite;  // by rising number, once gathered
    // While tags arrive out of order: the numbers gathered (none: fTagsToWrite is in order).
    std::unique_ptr<std::unordered_set<TTiffTagID>> fUnsortedIDs;
    std::unique_ptr<TSourceHold> fHold;
    // Every directory of one save, each source directory once; owned by the rewriter that began it.
    TTiffRewriteSession* fSession = nullptr;
    uint32_t fNewIFDOffset = 0;
    uint32_t fNextIFDOffset = 0;
    bool fDoneInitialization = false;
    bool fRewriteSource = true;
    bool fBuilding = false;     // its tags are being gathered: a pointer back to it is a loop
    bool fChainMember = false;  // a directory of the top-level chain, laid out in chain order
    bool fPlaced = false;
};

// Rewrites the TIFF structure at the input's position into the output at its position.
// EInvalidTiffData when the input is not TIFF; a short source raises EReadError.
void RewriteTiff(TStream& inStream, TStream& outStream, ITiffRewriteCallback* callback);

// "II" or "MM", 42, and the first directory's offset.
void WriteTiffHeader(TStream& stream, TEndianness endianness, uint32_t firstIFDOffset);
// Values held in host order written in `endianness`; fewer than 4 bytes are padded with zeros to 4.
void WriteTagData(TTiffDataType dataType, int32_t elementCount, const void* buffer, TEndianness endianness,
                  TStream& stream);

// The type a metadata block is written with in a TIFF directory: an XMP packet (700) as BYTE, as its
// TIFF form asks; IPTC (33723) as LONG, the form readers expect (its bytes unturned, padded to whole
// LONGs); any other block as undefined bytes.
inline TTiffDataType MetadataBlockDataType(TTiffTagID metadataTagID) {
    switch (metadataTagID) {
    case 700: return TTiffDataType::tdByte;
    case 33723: return TTiffDataType::tdLongWord;
    default: return TTiffDataType::tdUndefined;
    }
}

// The callback of the IPTC data and the XMP packet: the owner's saved form becomes tag `metadataTagID`
// of the first directory, and the old tag of that number is dropped.
class TSimpleTiffRewriteCallbackImpl : public ITiffRewriteCallback {
public:
    TSimpleTiffRewriteCallbackImpl(IStreamPersistEx& owner, TTiffTagID metadataTagID)
        : fOwner(owner), fMetadataTagID(metadataTagID) {}
    void AddTagsToWrite(TTiffDirectoryRewriter& rewriter) override;
    void RewritingOldTag(ITiffDirectory& source, TTiffTagID tagID, TTiffDataType dataType, bool& rewrite) override;
    IStreamPersistEx& Owner() const { return fOwner; }

private:
    IStreamPersistEx& fOwner;
    TTiffTagID fMetadataTagID;
};

// The first directory of the chain: top level, index 0.
bool IsFirstTiffDirectory(const ITiffDirectory* directory);

} // namespace metadata
