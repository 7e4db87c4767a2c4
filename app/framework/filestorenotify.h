#pragma once
// Bus messages of the file store: records removed, added and given their information.
#include <QString>

namespace app {

// Path of a file removed from the file store.
struct TFileDeleteNotify {
    QString Value;
};

// Record number of a file added to the file store.
struct TFileAddNotify {
    int Value = 0;
};

// A record's information of one level was filled.
struct TFileUpdateNotify {
    int FRecNo = 0;
    int FLevel = 0;
};

} // namespace app
