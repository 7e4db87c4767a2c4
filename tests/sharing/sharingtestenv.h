#pragma once
// The sharing tests' process: one QApplication (offscreen; on a private Xvfb screen when a test of
// the sign-in window is to run, as the embedded browser needs a real X display), and settings
// kept in a private "desktop.xml" that trust the fake service's certificate.
#include "Common/xmlini.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace sharingtest {

// While it lives, the sharing layer reads its settings from a fresh store in a temporary folder,
// with the fake service's certificate as extra CA file and short timeouts.
class TTestSettings {
public:
    TTestSettings();
    ~TTestSettings();
    common::IXMLIni& Ini() { return *FIni; }
    QString Folder() const { return FDir.path(); }
    void Set(const QString& Key, const QString& Name, const QString& Value);

private:
    QTemporaryDir FDir;
    common::IXMLIniPtr FIni;
};

// Runs the event loop until Done answers true or a generous deadline passed.
bool WaitFor(const std::function<bool()>& Done, int MaxMs = 20000);

} // namespace sharingtest
