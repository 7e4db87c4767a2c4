#include "app/framework/cmframes.h"

namespace app {

TCommonFrame::TCommonFrame(QWidget* Owner) : QFrame(Owner) {}

// Dropped before the child widgets go, so nothing reaches a half-destroyed frame.
TCommonFrame::~TCommonFrame() { DropClient(); }

void TCommonLayoutFrame::Save(common::IXMLIni&) {}
void TCommonLayoutFrame::Load(common::IXMLIni&) {}

void TCommonViewFrame::Open(const QString& FileName) { FFileName = FileName; }

} // namespace app
