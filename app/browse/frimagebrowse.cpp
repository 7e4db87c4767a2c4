#include "app/browse/frimagebrowse.h"

#include "app/browse/frimagefoldertree.h"
#include "app/framework/cmlayouts.h"
#include "app/thumbnails/imagethumbnail.h"

namespace app {

TImageBrowseFrame::TImageBrowseFrame(QWidget* Owner)
    : TLayoutBrowseFrame(
          Owner, [](QWidget* TreeOwner) { return new TImageShellTreeFrame(TreeOwner); }, &TImageThumbnail::Make) {}

void TImageBrowseFrame::Register() {
    LayoutManager().Register(QStringLiteral("Browse"), [](QWidget* Parent) { return new TImageBrowseFrame(Parent); });
}

} // namespace app
