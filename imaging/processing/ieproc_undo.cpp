// The undo and redo stacks of the processing component.
#include <algorithm>
#include <array>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/streams.h"

namespace imaging {

namespace {

// The layered view's records: a 32-bit length (the whole record) and a 16-byte layer identifier.
constexpr int64_t kLayerRecordHead = 4 + 16;

// Loads each layer record of Stream into the layer with the same identifier; records of layers
// that no longer exist are skipped.
void RestoreLayerRecords(TIELayeredView& View, platform::TMemoryStream& Stream) {
    const int64_t size = Stream.GetSize();
    int64_t start = 0;
    // A further record needs at least its 20-byte head inside the stream; a shorter rest is
    // ignored.
    while (start + kLayerRecordHead <= size) {
        // Each record is found from start and not from where LayerLoadInfo left the stream, so the
        // walk does not depend on how much that call read.
        Stream.SetPosition(start);
        uint32_t length = 0;
        TIELayeredView::TLayerIdentifier id{};
        Stream.ReadBuffer(&length, 4);
        Stream.ReadBuffer(id.data(), static_cast<int64_t>(id.size()));
        // A record shorter than its head cannot be skipped over: stop rather than loop.
        if (length < kLayerRecordHead) break;
        const int32_t count = View.GetLayersCount();
        for (int32_t i = 0; i < count; ++i) {
            if (View.LayerIdentifier(i) != id) continue;
            // Back to the record's first byte, because the length and identifier just read belong
            // to the record that LayerLoadInfo is given.
            Stream.SetPosition(start);
            View.LayerLoadInfo(i, Stream);
            break;
        }
        // The length includes the head, so it is added to the record's start: a record at 0 with
        // length 150 puts the next one at 150.
        start += length;
    }
    View.Update();
}

} // namespace

// ---- Saving ---------------------------------------------------------------------------------------

TIEUndoEntry TRovodErProc::MakeEntry(TIEUndoSource Source) {
    // An early return hands back this entry with Source not set, which is how SaveUndo and
    // SaveRedo learn that there is nothing to push. For that reason Source is filled in only at
    // the end, after the content has been saved.
    TIEUndoEntry entry;
    // Each cast gives null when the attached view is not of that kind, and the cases below rely on
    // this to refuse sources the view cannot supply.
    auto* layered = dynamic_cast<TIELayeredView*>(fRovodErView);
    auto* vect = dynamic_cast<TIEVectorView*>(fRovodErView);
    auto stream = std::make_unique<platform::TMemoryStream>();
    switch (Source) {
        case TIEUndoSource::ieuUnknown: return entry;
        case TIEUndoSource::ieuImage: {
            // An image only one pixel wide or high gives no entry.
            if (fIEBitmap->GetWidth() <= 1 || fIEBitmap->GetHeight() <= 1) return entry;
            auto copy = std::make_unique<TIEBitmap>();
            // The storage settings are made before Assign, so that they are in force when the
            // pixels are copied.
            copy->SetMinFileSize(0);
            copy->SetLocation(fUndoLocation);
            copy->Assign(fIEBitmap);
            entry.Image = std::move(copy);
            // Restore uses this index to put the picture back into its layer; -1 sends it to the
            // attached bitmap instead.
            entry.LayerIndex = layered != nullptr ? layered->GetLayersCurrent() : -1;
            break;
        }
        case TIEUndoSource::ieuSelection:
            if (layered == nullptr) return entry;
            layered->SaveSelectionToStream(*stream);
            break;
        case TIEUndoSource::ieuObject:
            if (vect == nullptr) return entry;
            vect->SaveToStreamIEV(*stream, -3);
            break;
        case TIEUndoSource::ieuLayer:
        case TIEUndoSource::ieuFullLayer: {
            if (layered == nullptr) return entry;
            const int32_t current = layered->GetLayersCurrent();
            const int32_t count = layered->GetLayersCount();
            // Every layer gets a record, in layer order; the last argument is true only for the
            // current layer of an ieuFullLayer entry.
            for (int32_t i = 0; i < count; ++i)
                layered->LayerSaveInfo(i, *stream, Source == TIEUndoSource::ieuFullLayer && i == current);
            break;
        }
        case TIEUndoSource::ieuObjectsAndLayers:
            // The vector view is asked first, as in Restore, so the stream is read back by the
            // same kind of view that wrote it.
            if (vect != nullptr) vect->SaveToStreamAll(*stream, -1);
            else if (layered != nullptr) layered->LayersSaveToStream(*stream, -2);
            else return entry;
            break;
    }
    // An entry carries either an image or a stream, never both; Restore picks the one to use by
    // Source.
    if (entry.Image == nullptr) entry.Stream = std::move(stream);
    entry.Source = Source;
    entry.ViewIndex = fMViewIndex;
    return entry;
}

void TRovodErProc::SaveUndo(TIEUndoSource Source) {
    // A negative limit is taken as 0: it cannot bound anything.
    if (fUndoLimit <= 0) return;
    if (Source == TIEUndoSource::ieuImage && !CheckBitmapFormat({})) return;
    TIEUndoEntry entry = MakeEntry(Source);
    if (entry.Source != TIEUndoSource::ieuUnknown) fUndo.Push(std::move(entry), fUndoLimit);
    // The handler is also called when MakeEntry had nothing to save, but not after the early
    // returns above.
    if (OnSaveUndo) OnSaveUndo(this, Source);
}

// Works as SaveUndo does on the other stack, but turns ieuUnknown away at once and raises no
// event.
void TRovodErProc::SaveRedo(TIEUndoSource Source) {
    if (fUndoLimit <= 0 || Source == TIEUndoSource::ieuUnknown) return;
    if (Source == TIEUndoSource::ieuImage && !CheckBitmapFormat({})) return;
    TIEUndoEntry entry = MakeEntry(Source);
    if (entry.Source != TIEUndoSource::ieuUnknown) fRedo.Push(std::move(entry), fUndoLimit);
}

void TRovodErProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
    // The image must be at least 2 x 2 for every source, even for a selection or layer entry that
    // holds no pixels of it.
    if (!CheckBitmapFormat({}) || fIEBitmap->GetWidth() < 2 || fIEBitmap->GetHeight() < 2) return;
    // SaveUndo can end without pushing, for example with a limit of 0 or a view of the wrong kind.
    // Comparing the push counts keeps the caption from overwriting that of an older entry at
    // position 0.
    const uint64_t before = fUndo.Pushes();
    SaveUndo(Source);
    if (fUndo.Pushes() != before) fUndo.At(0)->Caption = Caption;
}

void TRovodErProc::SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source) {
    if (!CheckBitmapFormat({}) || fIEBitmap->GetWidth() < 2 || fIEBitmap->GetHeight() < 2) return;
    const uint64_t before = fRedo.Pushes();
    SaveRedo(Source);
    if (fRedo.Pushes() != before) fRedo.At(0)->Caption = Caption;
}

// ---- Restoring ------------------------------------------------------------------------------------

void TRovodErProc::Restore(TIEUndoEntry& Entry) {
    auto* layered = dynamic_cast<TIELayeredView*>(fRovodErView);
    auto* vect = dynamic_cast<TIEVectorView*>(fRovodErView);
    // The stream stands at its end after saving or an earlier restore, and an entry can be
    // restored more than once because it stays on its stack.
    if (Entry.Stream != nullptr) Entry.Stream->SetPosition(0);
    switch (Entry.Source) {
        case TIEUndoSource::ieuUnknown: break;
        case TIEUndoSource::ieuImage:
            // Layers may have been removed since the entry was saved, so the index is limited to
            // the last one: index 4 with 3 layers left goes to layer 2.
            if (layered != nullptr && Entry.LayerIndex >= 0 && layered->GetLayersCount() > 0)
                layered->LayerBitmap(std::min(Entry.LayerIndex, layered->GetLayersCount() - 1))->Assign(Entry.Image.get());
            else fIEBitmap->Assign(Entry.Image.get());
            Update();
            break;
        case TIEUndoSource::ieuSelection:
            if (layered != nullptr) layered->LoadSelectionFromStream(*Entry.Stream, true);
            break;
        case TIEUndoSource::ieuObject:
            if (vect != nullptr) vect->LoadFromStreamIEV(*Entry.Stream, false);
            break;
        case TIEUndoSource::ieuLayer:
        case TIEUndoSource::ieuFullLayer:
            if (layered != nullptr) RestoreLayerRecords(*layered, *Entry.Stream);
            break;
        case TIEUndoSource::ieuObjectsAndLayers:
            if (vect != nullptr) vect->LoadFromStreamAll(*Entry.Stream);
            else if (layered != nullptr) layered->LayersLoadFromStream(*Entry.Stream);
            break;
    }
}

// Restores the entry at Position without taking it off the stack; removing it is a separate call
// to ClearUndo or ClearUndoAt.
void TRovodErProc::UndoAt(int32_t Position, bool AutoRedo) {
    if (!CheckBitmapFormat({}) || fUndo.At(Position) == nullptr) return;
    // Both values are copied out here because SaveRedo and the event handler run before the entry
    // is looked up again.
    const TIEUndoSource source = fUndo.At(Position)->Source;
    const int32_t viewIndex = fUndo.At(Position)->ViewIndex;
    if (AutoRedo) {
        const uint64_t before = fRedo.Pushes();
        // The redo entry has to be made before Restore, while the present state still exists; it
        // saves the same kind of content as the entry being undone.
        SaveRedo(source);
        // MakeEntry stamped the current view index; the redo entry takes that of the undone entry
        // instead, so the pair refers to the same view.
        if (fRedo.Pushes() != before) fRedo.At(0)->ViewIndex = viewIndex;
    }
    if (OnUndoRedoEvent) {
        bool handled = false;
        OnUndoRedoEvent(this, true, source, *fUndo.At(Position), viewIndex, handled);
        // A handler that sets handled has done the restoring itself. The redo entry saved above
        // stays.
        if (handled) return;
    }
    // The handler may have changed the stack.
    if (TIEUndoEntry* entry = fUndo.At(Position)) Restore(*entry);
}

// Mirrors UndoAt on the redo stack, but saves no entry for the way back; a caller who wants one
// calls SaveUndo first.
void TRovodErProc::RedoAt(int32_t Position) {
    if (!CheckBitmapFormat({}) || fRedo.At(Position) == nullptr) return;
    if (OnUndoRedoEvent) {
        TIEUndoEntry& entry = *fRedo.At(Position);
        bool handled = false;
        OnUndoRedoEvent(this, false, entry.Source, entry, entry.ViewIndex, handled);
        if (handled) return;
    }
    // Looked up again instead of reusing the reference above, which may no longer be valid after
    // the handler.
    if (TIEUndoEntry* entry = fRedo.At(Position)) Restore(*entry);
}

// Brings back one rectangle from the newest undo entry, which must be an image entry and stays on
// the stack. The corners may come in either order and both belong to the area.
void TRovodErProc::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!CheckBitmapFormat({})) return;
    TIEUndoEntry* entry = fUndo.At(0);
    if (entry == nullptr || entry->Source != TIEUndoSource::ieuImage) return;
    // The corners must be ordered before the sizes are taken; x1 = 19 and x2 = 10 then give 10
    // columns instead of -8.
    IEOrderRectCorners(x1, y1, x2, y2);
    const int32_t w = x2 - x1 + 1;
    const int32_t h = y2 - y1 + 1;
    entry->Image->CopyRectTo(fIEBitmap, x1, y1, x1, y1, w, h);
    // The alpha is copied back only when the saved image has a channel of its own.
    if (TIEBitmap* alpha = entry->Image->AlphaChannelOpt())
        alpha->CopyRectTo(fIEBitmap->GetAlphaChannel(), x1, y1, x1, y1, w, h);
    Update();
}

// ---- Clearing and captions ------------------------------------------------------------------------

void TRovodErProc::ClearUndo() { fUndo.RemoveAt(0); }
void TRovodErProc::ClearUndoAt(int32_t Position) { fUndo.RemoveAt(Position); }
void TRovodErProc::ClearAllUndo() { fUndo.Clear(); }
void TRovodErProc::ClearRedo() { fRedo.RemoveAt(0); }
void TRovodErProc::ClearAllRedo() { fRedo.Clear(); }

// A position without an entry gives an empty string, the same as an entry that has no caption.
std::string TRovodErProc::GetUndoCaptions(int32_t index) {
    const TIEUndoEntry* entry = fUndo.At(index);
    return entry != nullptr ? entry->Caption : std::string();
}

void TRovodErProc::SetUndoCaptions(int32_t index, const std::string& Value) {
    if (TIEUndoEntry* entry = fUndo.At(index)) entry->Caption = Value;
}

std::string TRovodErProc::GetRedoCaptions(int32_t index) {
    const TIEUndoEntry* entry = fRedo.At(index);
    return entry != nullptr ? entry->Caption : std::string();
}

} // namespace imaging
