#pragma once
// Runs a file task in the background while a progress dialog shows which file it is at and how far
// the run has come (through the pictures of a long file too), and waits for its end with the window
// responsive: the caller sees the run as one call. Cancel stops the run within the file in hand.
// Files the run could not place are shown in one warning afterwards.
#include <QStringList>

#include <memory>

namespace app {

class TCustomTask;

// True when the run went through every file (some may still have failed: they are shown, and kept
// in the task's Failures). False when the user cancelled or an error ended the run (it is shown).
bool RunFileTaskWithProgress(const std::shared_ptr<TCustomTask>& Task);

} // namespace app
