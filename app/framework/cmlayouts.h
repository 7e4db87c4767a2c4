#pragma once
// The layout manager: a window's client area shows one layout, a frame class registered under a
// name (letter case ignored). SwitchLayout replaces the frame shown in a parent widget; the frame
// shown is kept in the parent's link appendix under the name "layout" and goes with the parent.
//
// A page registers itself once at start-up:
//     LayoutManager().Register("Browse", [](QWidget* parent) { return new TImageBrowseFrame(parent); });
//
// Saving and loading a layout frame's settings is the business of the parent's window, not of the
// switch.
#include "Common/hash.h"

#include <QString>

#include <functional>

class QWidget;

namespace app {

class TCommonLayoutFrame;

// Makes a frame owned by Parent.
using TLayoutFrameClass = std::function<TCommonLayoutFrame*(QWidget* Parent)>;

class TLayoutManager {
public:
    TLayoutManager();
    TLayoutManager(const TLayoutManager&) = delete;
    TLayoutManager& operator=(const TLayoutManager&) = delete;

    // Adds the name or replaces its class.
    void Register(const QString& Layout, TLayoutFrameClass FrameClass);
    bool IsRegistered(const QString& Layout) const;

    // Shows Layout in Parent: nothing when the frame shown already has that name (ignoring case);
    // otherwise frees the current frame and fills Parent with a new one. An unregistered name raises
    // platform::Exception and leaves Parent as it was.
    void SwitchLayout(const QString& Layout, QWidget& Parent);
    // The frame shown in Parent; nullptr when it never had one or it is gone.
    static TCommonLayoutFrame* CurrentFrame(const QWidget& Parent);

private:
    // Names compare ignoring letter case.
    common::THash<QString, TLayoutFrameClass> FLayouts;
};

// The manager of the process, made on first use.
TLayoutManager& LayoutManager();

// The process-wide interface manager; it registers nothing.
class TInterfaceManager {
public:
    void RegisterInterfaces() {}
};

TInterfaceManager& InterfaceManager();

} // namespace app
