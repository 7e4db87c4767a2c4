#include "app/framework/cmlayouts.h"

#include "Common/appendix.h"
#include "app/framework/cmframes.h"
#include "platform/rtl/exception.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace app {

namespace {

// The name under which a parent's link appendix keeps the frame it shows.
const QString kLayoutName = QStringLiteral("layout");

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
    QWidget& parent = const_cast<QWidget&>(Parent);
    QObject* stored = common::GetLinkAppendix(&parent)->GetObjects(kLayoutName);
    // Only a frame that is still a child of the parent is looked at: one freed elsewhere is gone
    // from the children, and its stale address is never followed.
    if (!stored || !Parent.children().contains(stored)) return nullptr;
    return dynamic_cast<TCommonLayoutFrame*>(stored);
}

void TLayoutManager::SwitchLayout(const QString& Layout, QWidget& Parent) {
    TCommonLayoutFrame* current = CurrentFrame(Parent);
    if (current && current->Layout().compare(Layout, Qt::CaseInsensitive) == 0) return;
    const TLayoutFrameClass frameClass = FLayouts.Get(Layout);
    if (!frameClass) throw platform::Exception("Layout \"" + Layout.toStdString() + "\" is not registered");

    TAlignSuspend suspend(Parent);
    common::TLinkAppendix* link = common::GetLinkAppendix(&Parent);
    link->SetObjects(kLayoutName, nullptr);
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
    link->SetObjects(kLayoutName, frame);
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
