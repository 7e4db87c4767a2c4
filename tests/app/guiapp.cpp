/*
 * Gives the test binary its QApplication before the first test runs and deletes it after the last,
 * through a Google Test environment registered during static initialisation. Both helpers need
 * that application: one pumps its event loop while polling a condition, the other searches its
 * top-level widgets.
 */
#include "guiapp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

namespace apptest {

bool WaitFor(const std::function<bool()>& done, int maxMs) {
    QDeadlineTimer deadline(maxMs);
    bool ok = false;
    // Done is asked once per round: it may consume what it looks for.
    while (!(ok = done()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return ok;
}

QString ShownMessage(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == objectName && box->isVisible())
            return box->text();
    return {};
}

namespace {

class TGuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // An application created elsewhere is kept: app_ stays null, and the delete in TearDown
        // does nothing.
        if (QCoreApplication::instance())
            return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication holds on to argc and argv, so they must outlive it; hence the statics.
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

} // namespace
} // namespace apptest
