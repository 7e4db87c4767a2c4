#pragma once
// The application object: the program's names, and the default handling of an exception that
// reaches the event loop (it is shown to the user and the loop goes on).
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>

namespace app {

// Names the per-user data folder and the clipboard format.
inline const QString& ApplicationId() {
    static const QString id = QStringLiteral("FernquillGlimmerlook");
    return id;
}
// The main window's caption.
inline const QString& ApplicationTitle() {
    static const QString title = QStringLiteral("Fernquill Glimmerlook");
    return title;
}

class TApplication : public QApplication {
public:
    TApplication(int& Argc, char** Argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows the exception's message in a message box that does not wait for the user.
void ShowException(const std::exception& E);

// A message box with the program's title and an OK button that does not wait for the user and
// frees itself once closed; ObjectName lets tests find it.
QMessageBox* OpenMessageBox(QMessageBox::Icon Icon, const QString& ObjectName, const QString& Text,
                            QWidget* Parent = nullptr);

} // namespace app
