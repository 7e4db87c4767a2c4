/*
 * Keeps a list of paths sorted and free of duplicates, so that lookups, insertions and removals
 * share the binary search in Find. Add and Remove change the list first and then send their
 * notification; SetText rebuilds the order from outside text.
 */
#include "app/framework/cmcheckedfiles.h"

#include "Common/messagebus.h"
#include "app/framework/filenotify.h"

#include <algorithm>

namespace app {

namespace {
void Notify(const QString& FileName, TSelectFileMode Mode) {
    common::MessageBus().Send(TSelectFileNotify::Create(FileName, Mode));
}
} // namespace

qsizetype TCheckedFiles::Find(const QString& FileName, bool& Found) const {
    // In the list [a, c] the path b gives 1 with Found false, so inserting there keeps the order.
    // The end test comes first because past the last item there is nothing to compare.
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), FileName);
    Found = it != FItems.end() && *it == FileName;
    return it - FItems.begin();
}

bool TCheckedFiles::Contains(const QString& FileName) const {
    bool found = false;
    Find(FileName, found);
    return found;
}

void TCheckedFiles::Add(const QString& FileName) {
    bool found = false;
    const qsizetype at = Find(FileName, found);
    if (!found) FItems.insert(at, FileName);
    Notify(FileName, TSelectFileMode::sfmSelect);
}

void TCheckedFiles::Remove(const QString& FileName) {
    bool found = false;
    const qsizetype at = Find(FileName, found);
    if (!found) return;
    FItems.removeAt(at);
    Notify(FileName, TSelectFileMode::sfmUnselect);
}

void TCheckedFiles::Invert(const QString& FileName) {
    if (Contains(FileName)) Remove(FileName);
    else Add(FileName);
}

void TCheckedFiles::SetText(const QString& Text) {
    FItems = CheckedFileLines(Text);
    // Sorting must come first: unique drops only neighbouring equals, and Find relies on the
    // order.
    std::sort(FItems.begin(), FItems.end());
    FItems.erase(std::unique(FItems.begin(), FItems.end()), FItems.end());
}

QString TCheckedFiles::Text() const { return CheckedFilesText(FItems); }

} // namespace app
