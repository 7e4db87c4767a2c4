#include "app/framework/cmlayouts.h"

#include "app/framework/cmframes.h"
#include "platform/rtl/exception.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace app {

namespace {

// The name under which a parent remembers the frame it shows. A guarded pointer, so a frame freed
// by someone else reads back as none.
constexpr char kLayoutProperty[] = "layout";

void Remember(QWidget& Parent, TCommonLayoutFrame* Frame) {
    Parent.setProperty(kLayoutProperty, QVariant::fromValue(QPointer<QObject>(Frame)));
}

// Suspends the parent's repainting while its frame is replaced, and resumes it whatever happens
// on the way. (The layout stays enabled: it must see the old frame go.)
class TAlignSuspend {
public:
    explicit TAlignSuspend(QWidget& Parent) : FParent(Parent), FWasEnabled(Parent.updatesEnabled()) {
        FParent.setUpdatesEnabled(false);
    }
    ~TAlignSuspend() { FParent.setUpdatesEnabled(FWasEnabled); }
    TAlignSuspend(const TAlignSuspend&) = delete;
    TAlignSuspend& operator=(const TAlignSuspend&) = delete;

private:
    QWidget& FParent;
    bool FWasEnabled;
};

} // namespace

TLayoutManager::TLayoutManager() = default;

void TLayoutManager::Register(const QString& Layout, TLayoutFrameClass FrameClass) {
    FLayouts.Remove(Layout);
    FLayouts.Add(Layout, std::move(FrameClass));
}

bool TLayoutManager::IsRegistered(const QString& Layout) const { return FLayouts.Exists(Layout); }

TCommonLayoutFrame* TLayoutManager::CurrentFrame(const QWidget& Parent) {
    const QVariant stored = Parent.property(kLayoutProperty);
    if (!stored.isValid()) return nullptr;
    return dynamic_cast<TCommonLayoutFrame*>(stored.value<QPointer<QObject>>().data());
}

void TLayoutManager::SwitchLayout(const QString& Layout, QWidget& Parent) {
    TCommonLayoutFrame* current = CurrentFrame(Parent);
    if (current && current->Layout().compare(Layout, Qt::CaseInsensitive) == 0) return;
    const TLayoutFrameClass frameClass = FLayouts.Get(Layout);
    if (!frameClass) throw platform::Exception("Layout \"" + Layout.toStdString() + "\" is not registered");

    TAlignSuspend suspend(Parent);
    Remember(Parent, nullptr);
    delete current;
    TCommonLayoutFrame* frame = frameClass(&Parent);
    frame->SetLayout(Layout);
    frame->setParent(&Parent);
    // The frame fills the parent's client area.
    QLayout* layout = Parent.layout();
    if (!layout) {
        layout = new QVBoxLayout(&Parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(frame);
    frame->show();
    Remember(Parent, frame);
}

TLayoutManager& LayoutManager() {
    static TLayoutManager manager;
    return manager;
}

TInterfaceManager& InterfaceManager() {
    static TInterfaceManager manager;
    return manager;
}

} // namespace app
