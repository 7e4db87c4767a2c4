#include "app/browse/frimagebrowse.h"

#include "Common/messagebus.h"
#include "app/browse/filetreelisting.h"
#include "app/browse/frimagefoldertree.h"
#include "app/browse/sharingcommands.h"
#include "app/browse/toolrowlayout.h"
#include "app/framework/cmlayouts.h"
#include "app/framework/shelltreenotify.h"
#include "app/listview/easyselection.h"
#include "app/listview/xview.h"
#include "app/project/dmproject.h"
#include "app/thumbnails/imagethumbnail.h"
#include "app/viewer/fmimageview.h"
#include "platform/ui/gettext.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>

namespace app {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

} // namespace

TImageBrowseFrame::TImageBrowseFrame(QWidget* Owner)
    : TLayoutBrowseFrame(
          Owner, [](QWidget* TreeOwner) { return new TImageShellTreeFrame(TreeOwner); }, &TImageThumbnail::Make) {
    // "Resize", "Rename", "SlideShow" on the tools tab, in that order.
    QWidget* tools = btnRename->parentWidget();
    btnResize = AddToolButton(tools, Tr("Resize"));
    auto* row = static_cast<TToolRowLayout*>(tools->layout());
    row->removeWidget(btnResize);
    row->insertWidget(row->indexOf(btnRename), btnResize);
    btnSlideShow = AddToolButton(tools, Tr("SlideShow"));
    btnRename->setEnabled(true);
    // "Flickr", "Picasa", "Facebook", "Twitter" after "E-Mail" on the "Internet" tab; a service the
    // program cannot reach has no button, and the tab is shown only when it holds one.
    QWidget* internet = btnEMail->parentWidget();
    const TSharingCommands& sharing = SharingCommands();
    btnFlickr = AddToolButton(internet, Tr("Flickr"));
    btnPicasa = AddToolButton(internet, Tr("Picasa"));
    btnFacebook = AddToolButton(internet, Tr("Facebook"));
    btnTwitter = AddToolButton(internet, Tr("Twitter"));
    btnFlickr->setVisible(static_cast<bool>(sharing.PostToFlickr));
    btnPicasa->setVisible(static_cast<bool>(sharing.PostToPicasa));
    btnFacebook->setVisible(static_cast<bool>(sharing.PostToFacebook));
    btnTwitter->setVisible(static_cast<bool>(sharing.PostToTwitter));
    const bool anySharing = sharing.SendEMail || sharing.PostToFlickr || sharing.PostToPicasa ||
                            sharing.PostToFacebook || sharing.PostToTwitter;
    pgToolbar->setTabVisible(pgToolbar->indexOf(internet), anySharing);
    QObject::connect(btnResize, &QToolButton::clicked, this, [this] { btnResizeClick(); });
    QObject::connect(btnRename, &QToolButton::clicked, this, [this] { btnRenameClick(); });
    QObject::connect(btnSlideShow, &QToolButton::clicked, this, [this] { btnSlideShowClick(); });
    QObject::connect(btnFlickr, &QToolButton::clicked, this, [this] { PostMarked(SharingCommands().PostToFlickr); });
    QObject::connect(btnPicasa, &QToolButton::clicked, this, [this] { PostMarked(SharingCommands().PostToPicasa); });
    QObject::connect(btnFacebook, &QToolButton::clicked, this,
                     [this] { PostMarked(SharingCommands().PostToFacebook); });
    QObject::connect(btnTwitter, &QToolButton::clicked, this, [this] { btnTwitterClick(); });
    if (TProjectData* project = ProjectData())
        for (QToolButton* b : {btnResize, btnSlideShow}) project->ButtonAppearance().Apply(*b);
}

void TImageBrowseFrame::UpdateInfo() {
    // A folder the user may not read lists nothing: that is what to say, not "0 images".
    if (View->ItemCount() == 0 && !LastFolder().isEmpty() && !FolderCanBeRead(LastFolder())) {
        lblInfo->setText(Tr("This folder cannot be read."));
        return;
    }
    const int items = View->ItemCount();
    QString text = platform::NGetText(QStringLiteral("%1 image"), QStringLiteral("%1 images"), uint64_t(items)).arg(items);
    if (View->Selection().Count() > 0) {
        const int selected = View->SelectedOrChecked();
        text += QStringLiteral(", ") +
                platform::NGetText(QStringLiteral("%1 selected"), QStringLiteral("%1 selected"), uint64_t(selected)).arg(selected);
    }
    lblInfo->setText(text);
}

void TImageBrowseFrame::ProcessSelectedImages(TImageActivePage Page) {
    // Folder entries are no pictures: renaming one by a picture's name template, or taking the
    // destination inside it, would rename or move what the user did not mean to.
    QStringList files = SelectedFiles();
    files.removeIf([](const QString& File) { return File.endsWith(u'/'); });
    if (files.isEmpty()) return;
    const QString destination = QFileInfo(files.first()).absolutePath() + u'/';
    const TFilePlacement placement =
        Page == TImageActivePage::iapRename ? TFilePlacement::Move : TFilePlacement::ScaleOrCopy;
    QPointer<TImageBrowseFrame> alive(this);
    // The reloads during and after the run keep the checks of the files it renames.
    const auto forget = qScopeGuard([&] {
        if (alive) SetRenamedFiles({});
    });
    const auto onTargets = [&](const QStringList& Targets) {
        QHash<QString, QString> renamed;
        for (qsizetype i = 0; i < files.size(); ++i)
            if (Targets[i] != files[i]) renamed.insert(files[i], Targets[i]);
        SetRenamedFiles(std::move(renamed));
    };
    // Also after a run that stopped half way: the list must not show renamed files by their old
    // names.
    if (ProcessImages(Page, files, destination, placement, onTargets) && alive) FilesChanged();
}

void TImageBrowseFrame::PostMarked(const std::function<void(const QStringList&)>& Post) {
    if (Post) Post(SelectedFiles());
}

void TImageBrowseFrame::btnTwitterClick() {
    const auto& post = SharingCommands().PostToTwitter;
    const TEasyItem* focused = View->Selection().FocusedItem();
    if (!post || !focused) return;
    const QString file = ItemFileName(focused);
    if (!file.isEmpty() && !file.endsWith(u'/')) post(file);
}

void TImageBrowseFrame::btnSlideShowClick() {
    // A window of its own (it deletes itself when closed), showing the folder's pictures from the
    // first.
    auto* viewer = new TImageViewForm();
    viewer->SlideShow(false);
}

void TImageBrowseFrame::FilesChanged() {
    MarkModified();
    common::MessageBus().Send(TShellTreeRefresh{});
    // The tree announces its folder again, and the page, marked modified, reads it anew.
    common::MessageBus().Send(TShellFolderRefresh{});
}

void TImageBrowseFrame::Register() {
    LayoutManager().Register(QStringLiteral("Browse"), [](QWidget* Parent) { return new TImageBrowseFrame(Parent); });
}

} // namespace app
