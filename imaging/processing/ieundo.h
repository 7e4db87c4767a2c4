#pragma once
// The entries of the processing component's undo and redo stacks: what an entry holds, and the
// bounded stack the component keeps twice (once for undo, once for redo).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TMemoryStream;
}

namespace imaging {

class TIEBitmap;

// What an entry holds.
enum class TIEUndoSource : uint8_t {
    ieuUnknown,           // nothing (never stored)
    ieuImage,             // a copy of the whole image with its alpha channel
    ieuSelection,         // the layered view's selection (stream)
    ieuObject,            // the vector view's objects (stream)
    ieuLayer,             // the record of every layer, without pixels (stream)
    ieuFullLayer,         // as ieuLayer, the current layer with its pixels
    ieuObjectsAndLayers,  // every object (vector view) or every layer (layered view) (stream)
};

struct TIEUndoEntry {
    TIEUndoEntry();
    ~TIEUndoEntry();
    TIEUndoEntry(TIEUndoEntry&&) noexcept;
    TIEUndoEntry& operator=(TIEUndoEntry&&) noexcept;

    TIEUndoSource Source = TIEUndoSource::ieuUnknown;
    std::unique_ptr<TIEBitmap> Image;                 // ieuImage
    std::unique_ptr<platform::TMemoryStream> Stream;  // the other kinds
    // ieuImage: the layered view's current layer when the copy was taken, else -1.
    int32_t LayerIndex = -1;
    std::string Caption;
    // The multi-image view's item the entry belongs to.
    int32_t ViewIndex = 0;
};

// Entries oldest first. Positions are counted from the most recent entry (0 = most recent) except
// in PeekAt, which counts from the oldest.
class TIEUndoStack {
public:
    int32_t Count() const { return static_cast<int32_t>(fEntries.size()); }
    // While Count is at least Limit the oldest entry is dropped, then Entry is appended.
    void Push(TIEUndoEntry Entry, int32_t Limit);
    // nullptr outside 0 .. Count-1.
    TIEUndoEntry* At(int32_t Position);
    // ieuUnknown outside 0 .. Count-1.
    TIEUndoSource PeekAt(int32_t FromOldest) const;
    // Nothing outside 0 .. Count-1.
    void RemoveAt(int32_t Position);
    void Clear() { fEntries.clear(); }
    // How many entries were ever pushed: tells a caller whether a save pushed one.
    uint64_t Pushes() const { return fPushes; }

private:
    std::vector<TIEUndoEntry> fEntries;
    uint64_t fPushes = 0;
};

} // namespace imaging
