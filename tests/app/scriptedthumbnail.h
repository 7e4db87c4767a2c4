#pragma once
// Thumbnails whose loaders are scripted by their file names, for the tests of the thumbnail engine
// and of the lists that show it: files named "*throw*" raise; "*block*" wait at the gate while one
// is set; "*twopass*" store a quick picture in the first pass; the rest store a final 4 x 3 picture
// at once. No file is read.
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"

#include "thumbfixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace apptest {

// Holds loaders of files named "*block*" until opened.
struct TGate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void Open() {
        {
            std::lock_guard g(lock);
            open = true;
        }
        changed.notify_all();
    }
    void Pass() {
        std::unique_lock g(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(g, [&] { return open; });
    }
    int Waiting() {
        std::lock_guard g(lock);
        return waiting;
    }
};
inline TGate* gGate = nullptr;
inline std::atomic<int> gExecuted{0};

class TScriptedLoader : public app::TxThumbnailLoader {
public:
    using TxThumbnailLoader::TxThumbnailLoader;
    bool Execute() override {
        ++gExecuted;
        if (FFileName.contains(QStringLiteral("throw"))) throw std::runtime_error("scripted failure");
        if (FFileName.contains(QStringLiteral("block")) && gGate) gGate->Pass();
        if (StopRequested()) return false;
        const bool quick = FFileName.contains(QStringLiteral("twopass")) && FState == app::TThumbnailState::tsWaiting;
        StoreImage(apptest::SolidBitmap(quick ? 2 : 4, quick ? 1 : 3, 10, 20, 30),
                   quick ? app::TThumbnailState::tsLoading : app::TThumbnailState::tsLoaded);
        return true;
    }
    std::unique_ptr<app::TxThumbnailLoader> MakeCopy() const override {
        auto copy = std::make_unique<TScriptedLoader>(FOwner, FFileName);
        copy->FID = FID;
        copy->FState = FState;
        return copy;
    }
};

class TScriptedThumbnail : public app::TxThumbnail {
public:
    using TxThumbnail::TxThumbnail;
    static std::unique_ptr<app::TxThumbnail> Make(app::TxThumbnails* owner, const QString& name) {
        return std::make_unique<TScriptedThumbnail>(owner, name);
    }
    std::unique_ptr<app::TxThumbnailLoader> NewLoader(app::TxThumbnailTask* owner) const override {
        return std::make_unique<TScriptedLoader>(owner, FileName());
    }
};

} // namespace apptest
