#pragma once
// Runs a function on the main thread (the thread of the QCoreApplication), after the events
// already waiting there, from any thread. Internal to the task layer.
#include <functional>

namespace platform::detail {

// Call on the main thread before the first PostToMainThread (the task layer does so in Run).
void PrepareMainThreadDispatch();

// Functions posted from one thread run in the order they were posted. When there is no
// QCoreApplication (never made, or already gone) the function is dropped without running.
void PostToMainThread(std::function<void()> function);

} // namespace platform::detail
