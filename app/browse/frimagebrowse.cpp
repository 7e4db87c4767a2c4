#include "app/browse/frimagebrowse.h"

#include "app/browse/frfoldertree.h"
#include "app/framework/cmlayouts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSplitter>

namespace app {

namespace {

constexpr int kTreeWidth = 200;

} // namespace

TImageBrowseFrame::TImageBrowseFrame(QWidget* Owner) : TCommonLayoutFrame(Owner) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sp1 = new QSplitter(Qt::Horizontal, this);
    sp1->setChildrenCollapsible(false);
    layout->addWidget(sp1);

    ShellTreeFrame = new TShellTreeFrame(sp1);
    pnBrowse = new QFrame(sp1);
    pnBrowse->setObjectName(QStringLiteral("pnBrowse"));
    sp1->addWidget(ShellTreeFrame);
    sp1->addWidget(pnBrowse);
    sp1->setStretchFactor(0, 0);
    sp1->setStretchFactor(1, 1);
    sp1->setSizes({kTreeWidth, 1});
}

void TImageBrowseFrame::Save(common::IXMLIni& Ini) {
    TCommonLayoutFrame::Save(Ini);
    ShellTreeFrame->Save(Ini);
}

void TImageBrowseFrame::Load(common::IXMLIni& Ini) {
    TCommonLayoutFrame::Load(Ini);
    ShellTreeFrame->Load(Ini);
}

void TImageBrowseFrame::Register() {
    LayoutManager().Register(QStringLiteral("Browse"), [](QWidget* Parent) { return new TImageBrowseFrame(Parent); });
}

} // namespace app
