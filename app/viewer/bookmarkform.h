#pragma once
// The bookmark panel: a narrow, transparent tool window at the right edge of the screen with three
// vertical tabs ("Enhance", "Effects", "Resize") that slide in when it is shown and grow under the
// mouse. Clicking a tab sends TImageEffectNotify with the tab's operation; the viewer window opens
// its colour panel or the resize copy. One panel exists at a time.
#include "app/framework/imagesnotify.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace app {

class TBookmarkButton;

class TBookmarkForm : public QWidget {
public:
    static constexpr int PanelWidth = 104, PanelHeight = 487;
    static constexpr int SlideWidth = 80;  // what shows while sliding in
    static constexpr int PanelTop = 48;
    static constexpr int SlideMs = 200;

    // With bShow, makes and shows the panel unless one exists; without, frees the one that exists.
    // The panel belongs to Owner's window (the viewer): a modal viewer leaves its own panel usable.
    static void DoShow(bool bShow, QWidget* Owner = nullptr);
    static bool Exists();
    // The panel shown, nullptr when none.
    static TBookmarkForm* Instance();

    explicit TBookmarkForm(QWidget* Owner = nullptr);
    ~TBookmarkForm() override;

    // The slide-in has ended: the tabs are justified right and the panel is in its final place.
    bool SlidIn() const { return FSlidIn; }
    const std::vector<TBookmarkButton*>& Tabs() const { return FTabs; }
    // The layout holding the tabs (its width is what slides in).
    QWidget* FlowLayout() const { return fl1; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void SetFlowWidth(int Width);
    void LayoutTabs();
    void SlideFinished();

    QWidget* fl1 = nullptr;
    QVariantAnimation* faStart = nullptr;
    std::vector<TBookmarkButton*> FTabs;
    bool FJustifyRight = false;
    bool FSlidIn = false;
};

} // namespace app
