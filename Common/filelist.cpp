/*
 * Keeps an ordered list of file names that may share a base path, each with an optional chain of
 * named integer values. While a base path is set, entries hold only the rest of the name, and
 * GetPath joins the two again. Values are released by two routes: overwriting one calls the
 * procedure registered program-wide for its name, while dropping an entry calls the destroy
 * procedures set on the list itself. Code that removes entries must therefore pass them through
 * DisposeEntry first.
 */
#include "Common/filelist.h"

#include "Common/filefilter.h"
#include "Common/fileutils.h"
#include "Common/stringhash.h"
#include "platform/rtl/exception.h"

#include <algorithm>

namespace common {

// ---- Named values ---------------------------------------------------------------------------

std::unique_ptr<TCustomInfo> NewCustomInfo(const QString& name, intptr_t data) {
    auto node = std::make_unique<TCustomInfo>();
    node->FName = name;
    node->FData = data;
    return node;
}

// Replaces the value of that name or appends a node, so a chain built through here holds a name
// once. Returns the node that now carries the value.
PCustomInfo SetCustomInfoData(PCustomInfo info, const QString& name, intptr_t data) {
    if (!info) throw platform::Exception("Custom data list not assigned");
    // GetCustomInfo creates the head unnamed with value 0; the first name set takes it over. The
    // loop then finds it at once and disposes of that 0, so a registered procedure has to cope
    // with 0.
    if (info->FName.isEmpty()) info->FName = name;
    PCustomInfo last = nullptr;
    for (PCustomInfo node = info; node; node = node->FNext.get()) {
        if (node->FName == name) {
            TCustomInfoDispose::Instance().DisposeInfo(name, node->FData);
            node->FData = data;
            return node;
        }
        last = node;
    }
    last->FNext = NewCustomInfo(name, data);
    return last->FNext.get();
}

// 0 stands both for a missing name and for a stored 0; callers cannot tell them apart.
intptr_t GetCustomInfoData(const TCustomInfo* info, const QString& name) {
    for (const TCustomInfo* node = info; node; node = node->FNext.get())
        if (node->FName == name) return node->FData;
    return 0;
}

TCustomInfoDispose& TCustomInfoDispose::Instance() {
    static TCustomInfoDispose registry;
    return registry;
}

void TCustomInfoDispose::RegisterDispose(const QString& name, TDisposeInfoRef proc) {
    procs_.Add(name, std::move(proc));
}

void TCustomInfoDispose::DisposeInfo(const QString& name, intptr_t data) const {
    if (const TDisposeInfoRef proc = procs_.Get(name)) proc(name, data);
}

void RegisterCustomInfoDispose(const QString& name, TCustomInfoDispose::TDisposeInfoRef proc) {
    TCustomInfoDispose::Instance().RegisterDispose(name, std::move(proc));
}

// ---- TFileList ------------------------------------------------------------------------------

TFileList::~TFileList() { Clear(); }

// The name is stored as given. With a base path set it has to be relative already, since GetPath
// puts the base in front.
int TFileList::Add(const QString& fileName) {
    entries_.push_back(TEntry{fileName, nullptr});
    return Count() - 1;
}

TFileList::TEntry& TFileList::At(int index) {
    if (index < 0 || index >= Count()) throw platform::EListError::IndexOutOfBounds(index);
    return entries_[static_cast<size_t>(index)];
}

// Shares the range check of the other overload; the entry is handed out as const again.
const TFileList::TEntry& TFileList::At(int index) const { return const_cast<TFileList*>(this)->At(index); }

const QString& TFileList::GetFile(int index) const { return At(index).name; }

QString TFileList::GetPath(int index) const { return basePath_ + At(index).name; }

// Takes a full path: with base "/p/", "/p/a.jpg" is looked up as "a.jpg". The comparison is
// case-sensitive, and among duplicates the first one is found.
int TFileList::IndexOF(const QString& filePath) const {
    if (!filePath.startsWith(basePath_)) return -1;
    const QStringView rest = QStringView(filePath).mid(basePath_.size());
    auto it = std::find_if(entries_.begin(), entries_.end(), [rest](const TEntry& e) { return e.name == rest; });
    return it == entries_.end() ? -1 : static_cast<int>(it - entries_.begin());
}

void TFileList::Remove(const QString& fileName) {
    const int index = IndexOF(fileName);
    if (index < 0) return;
    DisposeEntry(entries_[static_cast<size_t>(index)]);
    entries_.erase(entries_.begin() + index);
}

// Calls the list's procedures while the nodes still exist, then frees the chain. A value of 0
// counts as unset and is not passed on. A procedure must not change the set of destroy procedures,
// which is being iterated here.
void TFileList::DisposeEntry(TEntry& entry) const {
    if (!entry.info) return;
    for (const auto& [name, proc] : onDestroyCustomInfo_)
        if (const intptr_t data = GetCustomInfoData(entry.info.get(), name)) proc(data);
    entry.info.reset();
}

void TFileList::Clear() {
    basePath_.clear();
    for (TEntry& entry : entries_) DisposeEntry(entry);
    entries_.clear();
}

void TFileList::Assign(const TFileList& list) {
    // Assigning a list to itself would otherwise empty it before it is copied.
    if (&list == this) return;
    // The values of the entries being replaced are disposed of as Clear does; dropping them
    // silently would lose whatever the destroy procedures release.
    for (TEntry& entry : entries_) DisposeEntry(entry);
    entries_.clear();
    // Values stay with the source list; if both lists held them, both would pass them to their
    // destroy procedures.
    for (const TEntry& entry : list.entries_) entries_.push_back(TEntry{entry.name, nullptr});
    basePath_ = list.basePath_;
    DoChange();
}

// indexTo is the final position of the entry. In A B C D, moving 0 to 2 gives B C A D, and 2 to 0
// gives C A B D. Indexes out of range are ignored without an error.
void TFileList::Move(int indexFrom, int indexTo) {
    if (indexFrom < 0 || indexTo < 0 || indexFrom >= Count() || indexTo >= Count() || indexFrom == indexTo) return;
    auto from = entries_.begin() + indexFrom, to = entries_.begin() + indexTo;
    if (indexFrom < indexTo)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
}

void TFileList::RemoveFolders() {
    // Goes backwards, so that erasing an entry does not shift those still to be checked.
    for (int i = Count() - 1; i >= 0; --i) {
        TEntry& entry = entries_[static_cast<size_t>(i)];
        if (!entry.name.endsWith(u'/')) continue;
        DisposeEntry(entry);
        entries_.erase(entries_.begin() + i);
    }
}

bool TFileList::ExtensionExists(const QString& extensions) const {
    TWideStringHash set;
    set.LoadFileMask(extensions);
    return std::any_of(entries_.begin(), entries_.end(), [&set](const TEntry& e) {
        const QStringView ext = FileExtOf(e.name);
        return !ext.isEmpty() && set.Exists(ext);
    });
}

void TFileList::FindBasePath() {
    // A base path already set is kept, and OnChange is not called in that case.
    if (!basePath_.isEmpty() || entries_.empty()) return;
    QString base = ExtractFilePathAny(entries_.front().name);
    for (size_t i = 1; i < entries_.size() && !base.isEmpty(); ++i) {
        const QString& entry = entries_[i].name;
        const qsizetype n = std::min(base.size(), entry.size());
        qsizetype p = 0;
        while (p < n && base[p] == entry[p]) ++p;
        // Shortens base to the characters shared so far: "/p/ab/" against "/p/ac/2.jpg" leaves
        // "/p/a". That may end inside a name, so the path part is extracted once more below.
        base.truncate(p);
    }
    if (!base.isEmpty()) {
        basePath_ = ExtractFilePathAny(base);
        StripBase();
    }
    DoChange();
}

void TFileList::RemoveBasePath() {
    if (basePath_.isEmpty()) return;
    for (TEntry& entry : entries_) entry.name.prepend(basePath_);
    basePath_.clear();
}

void TFileList::SetBasePath(const QString& value) {
    // Full names have to be restored first, or the new base would be cut from names that already
    // lack the old one.
    RemoveBasePath();
    basePath_ = ExtractFilePathAny(value);
    StripBase();
    DoChange();
}

// Cuts by length without comparing, so each name must begin with basePath_ when this is called.
void TFileList::StripBase() {
    for (TEntry& entry : entries_) entry.name.remove(0, basePath_.size());
}

PCustomInfo TFileList::GetCustomInfo(int index) {
    TEntry& entry = At(index);
    if (!entry.info) entry.info = NewCustomInfo(QString(), 0);
    return entry.info.get();
}

// Even reading creates the entry's head node, which is why this is not const.
intptr_t TFileList::GetInfo(int index, const QString& name) { return GetCustomInfoData(GetCustomInfo(index), name); }

void TFileList::SetInfo(int index, const QString& name, intptr_t value) {
    SetCustomInfoData(GetCustomInfo(index), name, value);
}

TFileList::TDestroyCustomInfoRef TFileList::GetOnDestroyCustomInfo(const QString& name) const {
    auto it = onDestroyCustomInfo_.find(name);
    return it == onDestroyCustomInfo_.end() ? TDestroyCustomInfoRef() : it->second;
}

void TFileList::SetOnDestroyCustomInfo(const QString& name, TDestroyCustomInfoRef proc) {
    // emplace does not replace an existing key, so the old procedure is erased first; an empty
    // proc thus just unregisters the name.
    onDestroyCustomInfo_.erase(name);
    if (proc) onDestroyCustomInfo_.emplace(name, std::move(proc));
}

// Reached from Assign, FindBasePath and SetBasePath; Add, Remove, Move, RemoveFolders,
// RemoveBasePath and Clear do not notify.
void TFileList::DoChange() {
    if (OnChange) OnChange.Proc(this);
}

} // namespace common
