#pragma once
// Runs a blocking network call on a worker thread while the calling (main) thread waits in a
// local event loop, so windows repaint and the progress spinner turns. Progress reported by the
// worker through Post reaches the main thread queued, in order, before the call returns.
// Exceptions of the worker, and of the posted progress handlers, never cross the event loop: they
// are kept and raised again from RunInBackground, after the loop has ended.
#include <functional>

namespace sharing {

class TBackgroundCall {
public:
    // Queues Fn to run on the thread that called RunInBackground (at once when there is no event
    // loop to wait in). Callable from the worker only.
    virtual void Post(std::function<void()> Fn) = 0;
    // True once a posted handler raised: the worker should stop at its next block.
    virtual bool Aborted() const = 0;

protected:
    ~TBackgroundCall() = default;
};

// Without a QCoreApplication, or when called off the application's thread, Work runs on the
// calling thread directly.
void RunInBackground(const std::function<void(TBackgroundCall& Call)>& Work);

} // namespace sharing
