#pragma once
// Message fields with a service's length limit, counted as the services count a text typed on
// Windows: a line break is two characters.
#include <QString>

class QPlainTextEdit;

namespace sharing {

// The length of Text with each line break counted twice.
int MessageLength(const QString& Text);
// Keeps Memo's text within Max (as MessageLength counts): text typed or pasted beyond it is cut.
void LimitMessage(QPlainTextEdit* Memo, int Max);

} // namespace sharing
