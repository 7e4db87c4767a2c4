#include "app/thumbnails/thumbdbconnect.h"

#include "Common/fileutils.h"
#include "Common/sqlitedb.h"
#include "app/project/dmproject.h"
#include "app/project/thumbnailcache.h"
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"


namespace app {

int ThumbnailRowState(TThumbnailState State) {
    switch (State) {
    case TThumbnailState::tsLoading:
    case TThumbnailState::tsLowQuality: return 1;
    case TThumbnailState::tsLoaded: return 2;
    default: throw platform::Exception("Invalid thumbnail state");
    }
}

TThumbnailState ThumbnailStateOfRow(int64_t RowState) {
    if (RowState == 1) return TThumbnailState::tsLowQuality;
    if (RowState == 2) return TThumbnailState::tsLoaded;
    return TThumbnailState::tsLoading;
}

int64_t ThumbnailTableHeight(const QString& Table) {
    static const QString kPrefix = QStringLiteral("images");
    if (!Table.startsWith(kPrefix)) return 0;
    bool ok = false;
    const int64_t height = Table.mid(kPrefix.size()).toLongLong(&ok);
    return ok && height > 0 ? height : 0;
}

int32_t ThumbnailFileSizeKey(const QString& FileName) {
    return static_cast<int32_t>(static_cast<uint32_t>(common::GetFileSize64(FileName)));
}

struct TxThumbnailDBConnect::TStatements {
    common::TxSQLiteStatement Request, Update, Insert, Image;
    uint64_t Generation;  // of the cache file they were prepared on
};

namespace {

// Resets a statement when the scope ends, also when a step raised.
class TResetOnExit {
public:
    explicit TResetOnExit(common::TxSQLiteStatement& Stmt) : FStmt(Stmt) {}
    ~TResetOnExit() {
        try {
            FStmt.Reset();
        } catch (...) {
            // Reset repeats the error of the failed step, which is already on its way.
        }
    }
    TResetOnExit(const TResetOnExit&) = delete;
    TResetOnExit& operator=(const TResetOnExit&) = delete;

private:
    common::TxSQLiteStatement& FStmt;
};

// The "path" key: the path as text, or for a name that is no UTF-8 its bytes as a blob. On its way
// to SQLite's UTF-8 a lone surrogate (an escaped byte) would become another character, so two
// such names could share a row; a blob keeps the bytes and never equals a text.
void BindPath(common::TxSQLiteStatement& Stmt, int Index, const QString& FileName) {
    if (platform::HasEscapedBytes(FileName))
        Stmt.Bind_Blob(Index, platform::EncodeFileName(FileName));
    else
        Stmt.Bind_Str16(Index, FileName);
}

} // namespace

namespace {

// Cells are as wide as the view's ratio makes them from the table's height (1.5 times in the
// program); a stored picture may be up to this many heights wide.
constexpr int64_t kMaxThumbnailWidthInHeights = 4;

std::shared_ptr<const TThumbnailCacheLink> LinkOf(TThumbnailCache* Cache) {
    return Cache ? Cache->Link() : nullptr;
}

} // namespace

TxThumbnailDBConnect::TxThumbnailDBConnect(const IImageTable* ImageTable, TThumbnailCache* Database)
    : FImageTable(ImageTable), FLink(LinkOf(Database ? Database : ThumbnailDatabase())) {}

TxThumbnailDBConnect::~TxThumbnailDBConnect() {
    std::lock_guard guard(ConnectionLock());
    FStmt.reset();
}

std::recursive_mutex& TxThumbnailDBConnect::ConnectionLock() { return TThumbnailCache::Lock(); }

template <class Work>
decltype(auto) TxThumbnailDBConnect::Run(Work&& work) {
    std::lock_guard guard(ConnectionLock());
    TThumbnailCache* cache = FLink ? FLink->Cache : nullptr;
    if (!cache) return work(Statements(nullptr), cache);
    return cache->WithRenewal([&] { return work(Statements(cache), cache); });
}

void TxThumbnailDBConnect::UpdateStmt() {
    std::lock_guard guard(ConnectionLock());
    TThumbnailCache* cache = FLink ? FLink->Cache : nullptr;
    if (!cache) throw platform::Exception("The thumbnail cache is not open");
    FStmt.reset();
    FTable = FImageTable ? FImageTable->GetImageTable() : QString();
    cache->WithRenewal([&] { Prepare(*cache); });
}

void TxThumbnailDBConnect::Prepare(TThumbnailCache& Cache) {
    FStmt.reset();
    const QString& t = FTable;
    FStmt = std::make_unique<TStatements>(TStatements{
        Cache.Prepare16(QStringLiteral("SELECT id, state FROM ") + t +
                        QStringLiteral(" where path=? and fsize=? and mtime=?")),
        Cache.Prepare16(QStringLiteral("UPDATE ") + t +
                        QStringLiteral(" set state=?, thumb=?, mtime=? where id=? and path=? and fsize=? RETURNING id")),
        Cache.Prepare16(QStringLiteral("INSERT INTO ") + t +
                        QStringLiteral("(path,fsize,mtime,state,thumb) VALUES(?,?,?,?,?) ON CONFLICT(path,fsize) DO "
                                       "UPDATE SET mtime=excluded.mtime, state=excluded.state, thumb=excluded.thumb "
                                       "RETURNING id")),
        Cache.Prepare16(QStringLiteral("SELECT state, thumb FROM ") + t + QStringLiteral(" where id=?")),
        Cache.Generation(),
    });
}

TxThumbnailDBConnect::TStatements& TxThumbnailDBConnect::Statements(TThumbnailCache* Cache) {
    if (!FStmt) throw platform::Exception("The thumbnail statements are not prepared");
    if (Cache && FStmt->Generation != Cache->Generation()) Prepare(*Cache);
    return *FStmt;
}

std::shared_ptr<TxThumbnailDBConnect> TxThumbnailDBConnect::NewRunConnect() const {
    TThumbnailCache* cache = nullptr;
    {
        std::lock_guard guard(ConnectionLock());
        cache = FLink ? FLink->Cache : nullptr;
    }
    auto connect = std::make_shared<TxThumbnailDBConnect>(FImageTable, cache);
    connect->UpdateStmt();
    return connect;
}

void TxThumbnailDBConnect::Get(TxThumbnailLoader& Loader) {
    if (!Loader.FWriteTime) Loader.FWriteTime = FileWriteTime(Loader.FileName());
    const int64_t time = *Loader.FWriteTime;
    const int32_t size = ThumbnailFileSizeKey(Loader.FileName());
    Loader.FSizeKey = size;
    Run([&](TStatements& statements, TThumbnailCache* cache) {
        common::TxSQLiteStatement& stmt = statements.Request;
        TResetOnExit reset(stmt);
        BindPath(stmt, 1, Loader.FileName());
        stmt.Bind_Int(2, size);
        stmt.Bind_Int(3, time);
        if (stmt.Step()) {
            Loader.FID = stmt.Column_Int(0);
            Loader.FState = ThumbnailStateOfRow(stmt.Column_Int(1));
            if (cache) cache->NoteRowId(Loader.FID);
        } else {
            Loader.FID = 0;
        }
    });
}

std::unique_ptr<imaging::TIEBitmap> TxThumbnailDBConnect::GetImage(int64_t ID, TThumbnailState& State) {
    QByteArray blob;
    const bool found = Run([&](TStatements& statements, TThumbnailCache*) {
        common::TxSQLiteStatement& stmt = statements.Image;
        TResetOnExit reset(stmt);
        stmt.Bind_Int(1, ID);
        if (!stmt.Step()) return false;
        State = ThumbnailStateOfRow(stmt.Column_Int(0));
        blob = stmt.Column_Blob(1);
        return true;
    });
    if (!found || blob.isEmpty()) return nullptr;
    // A row holds a picture of at most its table's box: one that claims more (a damaged or
    // planted row) is not decoded at all, and the run makes the thumbnail again into it.
    const int64_t height = ThumbnailTableHeight(FTable);
    uint32_t w = 0, h = 0;
    if (!imaging::PNGHeaderSize(reinterpret_cast<const uint8_t*>(blob.constData()), size_t(blob.size()), w, h) ||
        (height > 0 && (h > height || w > height * kMaxThumbnailWidthInHeights)))
        return nullptr;
    // Decoded outside the lock: the cache file is only a cache, so a blob that is no PNG
    // yields no picture rather than an error.
    auto bitmap = std::make_unique<imaging::TIEBitmap>();
    bitmap->SetLocation(imaging::TIELocation::ieMemory);
    platform::TMemoryStream stream(std::vector<uint8_t>(blob.begin(), blob.end()));
    auto io = imaging::TRovodErIO::CreateFromBitmap(bitmap.get());
    if (!io->LoadFromStreamPNG(stream) || bitmap->IsEmpty()) return nullptr;
    return bitmap;
}

void TxThumbnailDBConnect::Post(TxThumbnailLoader& Loader, imaging::TIEBitmap& Image, TThumbnailState State,
                                const std::function<bool()>& ShouldWrite) {
    platform::TMemoryStream png;
    {
        auto io = imaging::TRovodErIO::CreateFromBitmap(&Image);
        io->SaveToStreamPNG(png);
        if (io->GetAborting()) throw platform::Exception("Cannot encode the thumbnail as PNG");
    }
    const int rowState = ThumbnailRowState(State);
    const QByteArray blob(reinterpret_cast<const char*>(png.Memory()), static_cast<qsizetype>(png.GetSize()));
    // The file as it was found before it was read: a file written meanwhile keeps no picture of
    // its older self under its new time.
    const int32_t size = Loader.FSizeKey ? *Loader.FSizeKey : ThumbnailFileSizeKey(Loader.FileName());
    const int64_t time = Loader.FWriteTime ? *Loader.FWriteTime : FileWriteTime(Loader.FileName());

    Run([&](TStatements& statements, TThumbnailCache* cache) {
        if (ShouldWrite && !ShouldWrite()) return;
        if (Loader.FID != 0) {
            common::TxSQLiteStatement& stmt = statements.Update;
            TResetOnExit reset(stmt);
            stmt.Bind_Int(1, rowState);
            stmt.Bind_Blob(2, blob);
            stmt.Bind_Int(3, time);
            stmt.Bind_Int(4, Loader.FID);
            BindPath(stmt, 5, Loader.FileName());
            stmt.Bind_Int(6, size);
            if (stmt.Step()) return;
            // The row is gone, or its id names another file's row now (its table was made anew):
            // insert it again below.
        }
        common::TxSQLiteStatement& stmt = statements.Insert;
        TResetOnExit reset(stmt);
        BindPath(stmt, 1, Loader.FileName());
        stmt.Bind_Int(2, size);
        stmt.Bind_Int(3, time);
        stmt.Bind_Int(4, rowState);
        stmt.Bind_Blob(5, blob);
        if (!stmt.Step()) throw platform::Exception("The thumbnail row was not written");
        Loader.FID = stmt.Column_Int(0);
        if (cache) cache->NoteRowId(Loader.FID);
    });
}

} // namespace app
