/*
 * Lets code written against the view and control interfaces run without a window. FakeControl adds
 * a set of free-notification users to whichever interface it is given, FakeViewOf adds an owned
 * bitmap, change handlers and counters, and FakeLayeredView adds layers and a selection. A test
 * sets the public fields, passes the object on and then reads what the overrides counted or
 * stored. On destruction the change handlers hear first, then the free-notification users. Layers
 * and selections go to streams as length-prefixed text, so a saved record can be loaded back.
 */
#pragma once
// Test support: image views and an image control held entirely in memory, recording what the
// processing component asks of them.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieview.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/streams.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Free notifications as a real control gives them: every component that asked is told when the
// control goes away.
template <typename Base>
class FakeControl : public Base {
public:
    void FreeNotification(imaging::TIEControlUser* User) override { fNotified.insert(User); }
    void RemoveFreeNotification(imaging::TIEControlUser* User) override { fNotified.erase(User); }
    // FakeViewOf reaches this through Destroy; a FakeImageControl does not call it on its own, so
    // its end has to be announced by hand.
    void NotifyDestroy() {
        // Iterating over a copy lets a user remove itself while it is being told. The lookup in
        // the live set then skips a user that an earlier one removed, whose pointer may no longer
        // be valid.
        const auto users = fNotified;
        for (auto* u : users)
            if (fNotified.count(u) != 0) u->Notification(this);
    }
    std::set<imaging::TIEControlUser*> fNotified;
};

template <typename Base>
class FakeViewOf : public FakeControl<Base> {
public:
    using TBitmapChangeHandle = imaging::TIEView::TBitmapChangeHandle;

    // Members of a derived class are already gone here: handlers that look at a FakeLayeredView's
    // layers or mask need Destroy called beforehand.
    ~FakeViewOf() override { Destroy(); }

    // Tells the registered handlers (destroying) and the free notifications, as a view does when it
    // is destroyed; the destructor does it too.
    void Destroy() {
        if (fDestroyed) return;
        // Set before the callbacks, so that neither a nested call nor the later destructor tells
        // anyone twice.
        fDestroyed = true;
        const auto handlers = fHandlers;
        for (auto& [h, cb] : handlers) cb(this, true);
        this->NotifyDestroy();
    }
    // Replaces the shown image and tells the handlers.
    void ReplaceImage(std::unique_ptr<imaging::TIEBitmap> Image) {
        // The former bitmap is freed before the handlers run, so pointers from an earlier
        // GetIEBitmap are dead by then. A null Image is accepted and makes GetIEBitmap return
        // null.
        image = std::move(Image);
        const auto handlers = fHandlers;
        for (auto& [h, cb] : handlers) cb(this, false);
    }

    TBitmapChangeHandle RegisterBitmapChangeEvent(imaging::TIEView::TBitmapChangeEvent Callback) override {
        // The first handle is 1 and removed numbers are not given out again. The map is ordered by
        // handle, so handlers run in the order they registered.
        fHandlers[++fNextHandle] = std::move(Callback);
        return fNextHandle;
    }
    void RemoveBitmapChangeEvent(TBitmapChangeHandle Handle) override { fHandlers.erase(Handle); }
    imaging::TIEBitmap* GetIEBitmap() override { return image.get(); }
    platform::TBitmap* GetBitmap() override { return systemBitmap; }
    void Update() override { ++updates; }
    void ImageChange() override { ++imageChanges; }
    platform::TColor GetBackground() override { return background; }
    void SetBackground(platform::TColor Value) override { background = Value; }
    int32_t GetDpiX() override { return dpiX; }
    int32_t GetDpiY() override { return dpiY; }
    void SetDpi(int32_t DpiX, int32_t DpiY) override {
        dpiX = DpiX, dpiY = DpiY;
        ++dpiSets;
    }
    bool IsMultiImageView() override { return multiImage; }

    size_t HandlerCount() const { return fHandlers.size(); }

    std::unique_ptr<imaging::TIEBitmap> image = std::make_unique<imaging::TIEBitmap>();
    // Not owned; null until a test points it at a bitmap.
    platform::TBitmap* systemBitmap = nullptr;
    platform::TColor background = 0x123456;
    int updates = 0, imageChanges = 0;
    // The two values differ, so swapping horizontal and vertical resolution shows up.
    int32_t dpiX = 72, dpiY = 96;
    int dpiSets = 0;
    bool multiImage = false;

private:
    std::map<TBitmapChangeHandle, imaging::TIEView::TBitmapChangeEvent> fHandlers;
    TBitmapChangeHandle fNextHandle = 0;
    bool fDestroyed = false;
};

using FakeView = FakeViewOf<imaging::TIEView>;

// A view with layers (each a bitmap and a text) and a selection. A layer record is its length, its
// identifier (the layer's number in the first byte), then its text and, when asked, its width.
class FakeLayeredView : public FakeViewOf<imaging::TIELayeredView> {
public:
    struct Layer {
        uint8_t id = 0;
        std::string text;
        std::unique_ptr<imaging::TIEBitmap> bitmap = std::make_unique<imaging::TIEBitmap>();
    };

    imaging::TIEMask* SelectionMask() override { return &mask; }
    bool HasSelection() override { return selected; }
    // Reports an empty polygon even while selected is true.
    const imaging::TIEPoint* SelectionPolygon(int32_t& Count) override {
        Count = 0;
        return nullptr;
    }
    void SaveSelectionToStream(platform::TStream& Stream) override { WriteText(Stream, selectionText); }
    // Leaves selected as it was; only the text and the flag change.
    void LoadSelectionFromStream(platform::TStream& Stream, bool MoveToAdapt) override {
        selectionText = ReadText(Stream);
        movedToAdapt = MoveToAdapt;
    }
    int32_t GetLayersCurrent() override { return current; }
    int32_t GetLayersCount() override { return static_cast<int32_t>(layers.size()); }
    // L must lie in 0 to GetLayersCount() - 1: nothing checks it, here or in the other layer
    // methods.
    imaging::TIEBitmap* LayerBitmap(int32_t L) override { return layers[static_cast<size_t>(L)].bitmap.get(); }
    TLayerIdentifier LayerIdentifier(int32_t L) override { return {layers[static_cast<size_t>(L)].id}; }
    void LayerSaveInfo(int32_t L, platform::TStream& Stream, bool SaveBitmap) override {
        const Layer& layer = layers[static_cast<size_t>(L)];
        const std::string body = layer.text + (SaveBitmap ? "+bitmap" : "");
        // The length counts its own 4 bytes, the identifier's 16, the text's length field and the
        // text. Text "ab" saved with its bitmap becomes "ab+bitmap", 9 bytes, so the length is 33.
        // No pixels are written, just that marker.
        const uint32_t length = static_cast<uint32_t>(4 + 16 + 4 + body.size());
        Stream.WriteBuffer(&length, 4);
        const TLayerIdentifier id{layer.id};
        Stream.WriteBuffer(id.data(), 16);
        WriteText(Stream, body);
    }
    void LayerLoadInfo(int32_t L, platform::TStream& Stream) override {
        uint32_t length = 0;
        TLayerIdentifier id{};
        // Length and identifier are read only to move past them; the layer keeps its own id and
        // bitmap. A "+bitmap" marker stays part of the loaded text.
        Stream.ReadBuffer(&length, 4);
        Stream.ReadBuffer(id.data(), 16);
        layers[static_cast<size_t>(L)].text = ReadText(Stream);
    }
    void LayersSaveToStream(platform::TStream& Stream, int32_t CompressionFormat) override {
        lastCompression = CompressionFormat;
        // Only the count is stored: three layers give "all:3". Loading puts that text in loadedAll
        // and leaves layers alone.
        WriteText(Stream, "all:" + std::to_string(layers.size()));
    }
    void LayersLoadFromStream(platform::TStream& Stream) override { loadedAll = ReadText(Stream); }

    static void WriteText(platform::TStream& Stream, const std::string& s) {
        const uint32_t n = static_cast<uint32_t>(s.size());
        Stream.WriteBuffer(&n, 4);
        Stream.WriteBuffer(s.data(), n);
    }
    static std::string ReadText(platform::TStream& Stream) {
        uint32_t n = 0;
        Stream.ReadBuffer(&n, 4);
        // The string gets its full size first, because ReadBuffer fills its storage directly.
        std::string s(n, '\0');
        Stream.ReadBuffer(s.data(), n);
        return s;
    }

    imaging::TIEMask mask;
    bool selected = false;
    std::string selectionText;
    bool movedToAdapt = false;
    std::vector<Layer> layers;
    int32_t current = 0;
    int32_t lastCompression = 0;
    std::string loadedAll;
};

class FakeImageControl : public FakeControl<imaging::TIEImageControl> {
public:
    platform::TBitmap* GetPictureBitmap() override { return &picture; }
    platform::TBitmap picture;
};
