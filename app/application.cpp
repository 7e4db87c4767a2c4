/*
 * Gives the program its names and Qt text translator, and turns an exception escaping an event
 * handler into a log line plus a message box, so the event loop carries on.
 */
#include "app/application.h"

#include "platform/ui/qttexts.h"

#include <QMessageBox>

#include <stdexcept>

namespace app {

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    setApplicationName(ApplicationId());
    setApplicationDisplayName(ApplicationTitle());
    installTranslator(new platform::TQtTextTranslator(this));
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    // No exception crosses the event loop.
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        ShowException(E);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
    // Reached only after an exception: the event is reported as not handled.
    return false;
}

void ShowException(const std::exception& E) {
    qWarning("%s", E.what());
    OpenMessageBox(QMessageBox::Critical, QString(), QString::fromUtf8(E.what()));
}

QMessageBox* OpenMessageBox(QMessageBox::Icon Icon, const QString& ObjectName, const QString& Text, QWidget* Parent) {
    auto* box = new QMessageBox(Icon, ApplicationTitle(), Text, QMessageBox::Ok, Parent);
    if (!ObjectName.isEmpty()) box->setObjectName(ObjectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, where exec() would run a nested event loop inside notify(). The
    // returned pointer dangles once the user has closed the box.
    box->open();
    return box;
}

} // namespace app
