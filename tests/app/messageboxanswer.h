#pragma once
// Answering a modal message box from a test: the answer is given from inside the box's own event
// loop, found by the box's object name.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace apptest {

// Answers the next message box of that object name with Button, from inside its own event loop
// (polling for about ten seconds, or until the test drops the answer).
struct TBoxAnswer {
    int Seen = 0;
    QString Text;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;  // what Enter would have pressed
};
inline void PollBox(const std::shared_ptr<TBoxAnswer>& answer, const QString& objectName,
                    QMessageBox::StandardButton button, int triesLeft) {
    if (answer.use_count() <= 1) return;  // the test has let go: it expects no more boxes
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == objectName && box->isVisible()) {
            ++answer->Seen;
            answer->Text = box->text();
            answer->Default = box->standardButton(box->defaultButton());
            box->button(button)->click();
            return;
        }
    if (triesLeft > 0)
        QTimer::singleShot(10, [=] { PollBox(answer, objectName, button, triesLeft - 1); });
}
inline std::shared_ptr<TBoxAnswer> AnswerBox(const QString& objectName, QMessageBox::StandardButton button) {
    auto answer = std::make_shared<TBoxAnswer>();
    QTimer::singleShot(10, [=] { PollBox(answer, objectName, button, 1000); });
    return answer;
}

} // namespace apptest
