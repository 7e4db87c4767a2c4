#pragma once
// Drives the modal "Copy images" dialog from a test: a step runs on the dialog once it is on screen,
// from within its modal run.
#include "app/copyresize/imagecopydialog.h"

#include <QApplication>
#include <QTimer>

#include <functional>

namespace copytest {

// The copy dialog on screen; nullptr when none is.
inline app::TImageCopyDialog* ShownCopyDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<app::TImageCopyDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Runs Step on the copy dialog once it is on screen. Kept for the scope of the call that shows the
// dialog; Shown() tells whether it ran.
class TWhenShown {
public:
    explicit TWhenShown(std::function<void(app::TImageCopyDialog&)> Step) : fStep(std::move(Step)) {
        QObject::connect(&fPoll, &QTimer::timeout, [this] {
            if (app::TImageCopyDialog* d = ShownCopyDialog()) {
                fPoll.stop();
                fShown = true;
                fStep(*d);
            }
        });
        fPoll.start(5);
    }
    bool Shown() const { return fShown; }

private:
    std::function<void(app::TImageCopyDialog&)> fStep;
    QTimer fPoll;
    bool fShown = false;
};

} // namespace copytest
