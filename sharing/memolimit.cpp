/*
 * Trims a memo from its end on each change that exceeds the limit.
 */
#include "sharing/memolimit.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace sharing {

// "ab\ncd" has five characters and counts as six.
int MessageLength(const QString& Text) { return int(Text.size() + Text.count(QLatin1Char('\n'))); }

void LimitMessage(QPlainTextEdit* Memo, int Max) {
    QObject::connect(Memo, &QPlainTextEdit::textChanged, Memo, [Memo, Max] {
        QString text = Memo->toPlainText();
        if (MessageLength(text) <= Max)
            return;
        // A surrogate pair goes whole, so no half character is left.
        while (!text.isEmpty() && MessageLength(text) > Max)
            text.chop(text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? 2 : 1);
        // Set once, quietly, then announced once: listeners see only the cut text.
        {
            const QSignalBlocker quiet(Memo);
            Memo->setPlainText(text);
        }
        Memo->moveCursor(QTextCursor::End);
        // Runs this handler again, which returns at once as the text fits.
        emit Memo->textChanged();
    });
}

} // namespace sharing
