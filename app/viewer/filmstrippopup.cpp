#include "app/viewer/filmstrippopup.h"


#include <QCloseEvent>

namespace app {

TSelectPreviewDialog::TSelectPreviewDialog(QWidget* Owner) : TCommonForm(Owner) {}
TSelectPreviewDialog::~TSelectPreviewDialog() = default;
void TSelectPreviewDialog::SelectCurrentImage() {}
void TSelectPreviewDialog::LinkViewItems(const QList<QAction*>&) {}
void TSelectPreviewDialog::Refresh() {}
bool TSelectPreviewDialog::event(QEvent* Event) { return TCommonForm::event(Event); }
void TSelectPreviewDialog::closeEvent(QCloseEvent* Event) { TCommonForm::closeEvent(Event); }

void ShowSelectPreview(const QList<QAction*>&, std::function<void(const QString&)>) {}
void HideSelectPreview() {}
bool SelectPreviewExists() { return false; }
bool SelectPreviewActive() { return false; }
void FocusSelectPreview(const QString&) {}
void FreeSelectPreview() {}
void SelectPreviewSelectCurrentImage() {}

} // namespace app
