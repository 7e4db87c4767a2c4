#pragma once
// The program's tests run widgets: one QApplication for the whole binary (offscreen unless the
// environment names a platform), and a wait for work that Qt finishes in the event loop.
#include <QString>

#include <functional>

namespace apptest {

// Runs the event loop until Done answers true or a generous deadline passed; returns Done's last
// answer.
bool WaitFor(const std::function<bool()>& done, int maxMs = 10000);

// The text of the visible message box of that object name; empty while there is none.
QString ShownMessage(const QString& objectName);

} // namespace apptest
