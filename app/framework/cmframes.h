#pragma once
// The bases of the program's panels. A frame subscribes to the bus and arms timers through
// TCommonClient and drops both when destroyed; unlike a form it does not take the shared glow-button
// appearance by itself (a frame with glow buttons applies it).
//
// TCommonLayoutFrame: a frame the layout manager shows in a window's client area; it knows the
// layout name it was created under and saves and loads its state through the settings store when
// its window asks. TCommonViewFrame adds the file it shows.
#include "app/framework/cmclient.h"

#include <QFrame>
#include <QString>

namespace common {
class IXMLIni;
}

namespace app {

class TCommonFrame : public QFrame, public TCommonClient {
public:
    explicit TCommonFrame(QWidget* Owner = nullptr);
    ~TCommonFrame() override;
};

class TCommonLayoutFrame : public TCommonFrame {
public:
    explicit TCommonLayoutFrame(QWidget* Owner = nullptr) : TCommonFrame(Owner) {}

    // Both do nothing here; a page saves and loads its settings under its own key.
    virtual void Save(common::IXMLIni& Ini);
    virtual void Load(common::IXMLIni& Ini);

    const QString& Layout() const { return FLayout; }
    void SetLayout(const QString& Value) { FLayout = Value; }

protected:
    QString FLayout;  // the name the layout manager created this frame under
};

class TCommonViewFrame : public TCommonLayoutFrame {
public:
    explicit TCommonViewFrame(QWidget* Owner = nullptr) : TCommonLayoutFrame(Owner) {}

    // Remembers the file; a derived frame shows it.
    virtual void Open(const QString& FileName);
    const QString& FileName() const { return FFileName; }

protected:
    QString FFileName;
};

} // namespace app
