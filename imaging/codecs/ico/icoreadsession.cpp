/*
 * Remembers one parsed directory, keyed by stream size, start and type; a lookup that misses leads
 * the reader to record its own, replacing the previous one.
 */
#include "imaging/codecs/ico/icoreadsession.h"

#include <utility>

namespace imaging {

const std::vector<TICOReadSession::TEntry>* TICOReadSession::DirectoryOf(int64_t StreamSize, int64_t Start,
                                                                         uint16_t Type, uint16_t Count) const {
    // The contents are not compared, so a session must not be carried over to another file of
    // equal size, start, type and count.
    const bool same = fStreamSize == StreamSize && fStart == Start && fType == Type && !fEntries.empty() &&
                      fEntries.size() == Count;
    return same ? &fEntries : nullptr;
}

const std::vector<TICOReadSession::TEntry>& TICOReadSession::SetDirectory(int64_t StreamSize, int64_t Start,
                                                                          uint16_t Type, std::vector<TEntry> Entries) {
    fStreamSize = StreamSize;
    fStart = Start;
    fType = Type;
    fEntries = std::move(Entries);
    ++fDirectoriesRead;
    return fEntries;
}

} // namespace imaging
