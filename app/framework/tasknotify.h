#pragma once
// Bus messages of the file-by-file tasks.
#include <QString>

namespace app {

// Number of files a task is about to process.
struct TTaskProgressInit {
    int Value = 0;
};

// The file a task is processing.
struct TTaskProgressFile {
    QString Value;
};

} // namespace app
