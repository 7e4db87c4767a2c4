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

// How far the task has come within the file it is processing, in that file's pictures (pages,
// frames, entries): Done of Total, Done counting the part of the picture in hand.
struct TTaskProgressPicture {
    double Done = 0;
    int Total = 1;
};

} // namespace app
