#pragma once
// The arguments the program was started with (without the program's name), as the start-up
// recorded them. Pages that restore their last state ask whether an argument decides instead.
#include <QStringList>

namespace app {

void SetStartArguments(const QStringList& Arguments);
const QStringList& StartArguments();
bool StartedWithArguments();

} // namespace app
