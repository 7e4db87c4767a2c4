#pragma once
// The program's translation function for user-visible texts. The foundation library only calls
// it; the program installs its catalogue lookup at start-up. Until then texts pass unchanged.
#include <QString>

namespace common {

using TTranslateFunc = QString (*)(const QString& Text);

// Installs the lookup (nullptr: texts pass unchanged again). Call before other threads run.
void SetTranslateFunc(TTranslateFunc Func);
QString Translate(const QString& Text);

} // namespace common
