/*
 * Passes texts through the installed function pointer, or returns them unchanged while none is
 * set.
 */
#include "Common/translate.h"

namespace common {

namespace {
TTranslateFunc gTranslate = nullptr;
}

void SetTranslateFunc(TTranslateFunc Func) { gTranslate = Func; }

QString Translate(const QString& Text) { return gTranslate ? gTranslate(Text) : Text; }

} // namespace common
