#pragma once
// File tasks: one step applied to each file of a list, in order, with the progress on the message
// bus (TTaskProgressInit with the number of files, TTaskProgressFile before each file, and
// TTaskProgressPicture as a step goes through the pictures of a long file). The image step places
// each picture, renamed and scaled as its options say, into the destination folder.
// A task runs on the calling thread (Execute) or in the background (StartFileTask), where its
// messages still reach the bus on the main thread.
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <variant>

#include "app/framework/shelltreenotify.h"
#include "app/framework/tasknotify.h"

namespace app {

class TCustomProperties;
class TImageProcessProperties;

using TFileTaskMessage = std::variant<TTaskProgressInit, TTaskProgressFile, TTaskProgressPicture, TShellTreeRefresh>;

// How far a run is, in steps of kRunProgressSteps for the whole run: FileIndex of Files done, and
// Done of the Total pictures of the file in hand. A task reports the pictures of a file only when
// this changes, so that a run sends at most that many such reports however many files and
// pictures it holds.
constexpr int kRunProgressSteps = 10000;
int RunProgressStep(int FileIndex, int Files, double Done, int Total);

class TCustomTask {
public:
    enum : uint8_t { StepDone = 0, StepStop = 2 };

    // Both are the caller's and must outlive the task.
    TCustomTask(const QStringList& Files, TCustomProperties& Prop);
    virtual ~TCustomTask() = default;

    // Runs the files in order; True when all were processed, False when a step stopped the run or a
    // stop was asked. An exception of a step ends the run and reaches the caller.
    bool Execute();
    // Asks the run to stop before its next file, or in the middle of a file being copied; any thread.
    void Stop() { FStop = true; }

    // Files the step could not handle, each with its reason ("path: reason").
    const QStringList& Failures() const { return FFailures; }
    const QStringList& Files() const { return FFiles; }
    int FileIndex() const { return FFileIndex; }

    // Where the messages go; the message bus unless set (before Execute).
    void SetNotify(std::function<void(const TFileTaskMessage&)> Notify) { FNotify = std::move(Notify); }

protected:
    // One file; StepStop ends the run, any other value goes on.
    virtual uint8_t ProcessFile(const QString& FileName) = 0;
    void Notify(const TFileTaskMessage& Message) const;
    // Done of the Total pictures of the file in hand (TTaskProgressPicture), when the run's step moved.
    void ReportPictures(double Done, int Total);
    void Fail(const QString& FileName, const QString& Reason) { FFailures << FileName + QStringLiteral(": ") + Reason; }
    bool Stopped() const { return FStop; }

    QStringList FFiles;
    int FFileIndex = 0;
    TCustomProperties& FProperties;

private:
    std::function<void(const TFileTaskMessage&)> FNotify;
    QStringList FFailures;
    std::atomic<bool> FStop{false};
    int FStepReported = -1;
};

// What happens to a file that is not written as a scaled copy: the copy commands copy it, the
// rename command moves it. Neither ever replaces an existing file. The copy commands never touch
// the picture itself; the rename command and the resize command (ScaleOrCopy, which otherwise
// copies) replace a picture whose target is itself by its scaled copy.
enum class TFilePlacement { Copy, Move, ScaleOrCopy };

class TImageProcessTask : public TCustomTask {
public:
    TImageProcessTask(const QStringList& Files, TImageProcessProperties& Prop, TFilePlacement Placement);

protected:
    // 1 when the target's folder had to be made, else 0; it never stops the run. A target folder
    // that cannot be made fails that file alone, and so does a picture that cannot be scaled (its
    // exception's message, or running out of memory, is the reason; nothing is placed for it). A
    // picture that could not be read whole, or whose owner made it read-only, is never replaced by
    // its scaled copy: it fails with that reason. A copy of a picture not read whole, under another
    // name, is placed and named among the failures, which say it holds what could be read.
    uint8_t ProcessFile(const QString& FileName) override;

private:
    TImageProcessProperties& Options() const;
    const TFilePlacement FPlacement;
};

// Where the task places FileName, the FileIndex-th file of its run (from 0).
QString ImageProcessTarget(const TImageProcessProperties& Options, const QString& FileName, int FileIndex);

// How many of Files a run with these options would replace by their scaled copies: files whose
// target is the file itself and whose picture is larger than the size to scale to.
int CountReplacedOriginals(const QStringList& Files, const TImageProcessProperties& Options, TFilePlacement Placement);

// Runs Task in the background; its messages reach the bus on the main thread, and OnDone gets the
// result of Execute there (Error: the message of an exception that ended the run). The result
// owns the run: releasing it asks the run to stop, within the current file.
class TFileTaskRun {
public:
    virtual ~TFileTaskRun() = default;
    virtual bool Finished() const = 0;
    // Waits at most MaxWait_ms for the run's end; True when it has ended.
    virtual bool WaitFor(unsigned MaxWait_ms) = 0;
    virtual void Stop() = 0;
};
std::unique_ptr<TFileTaskRun> StartFileTask(std::shared_ptr<TCustomTask> Task,
                                            std::function<void(bool Completed, const QString& Error)> OnDone);

} // namespace app
