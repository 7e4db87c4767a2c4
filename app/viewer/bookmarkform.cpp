#include "app/viewer/bookmarkform.h"

namespace app {

namespace {
TBookmarkForm* gBookmarkForm = nullptr;
}

void TBookmarkForm::DoShow(bool) {}
bool TBookmarkForm::Exists() { return gBookmarkForm != nullptr; }
TBookmarkForm* TBookmarkForm::Instance() { return gBookmarkForm; }

TBookmarkForm::TBookmarkForm() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {}
TBookmarkForm::~TBookmarkForm() = default;

void TBookmarkForm::showEvent(QShowEvent* Event) { QWidget::showEvent(Event); }
void TBookmarkForm::SetFlowWidth(int) {}
void TBookmarkForm::LayoutTabs() {}
void TBookmarkForm::SlideFinished() {}

} // namespace app
