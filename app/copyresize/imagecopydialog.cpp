/*
 * Takes a batch of files from the request to the finished run: options are seeded from the first
 * file, edited in a modal dialog with three pages, then handed to a task run behind a progress
 * dialog. The dialog edits the caller's option object: Open copies it into the controls, and OK
 * alone copies the controls back. In between, signal handlers keep width and height in proportion
 * and rebuild the example name from the slices. The destination is set after the dialog closes,
 * because it depends on the new-folder choice made there.
 */
#include "app/copyresize/imagecopydialog.h"

#include "app/application.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/renameslice.h"
#include "app/copyresize/renametemplate.h"
#include "app/copyresize/taskprogress.h"
#include "app/framework/elidedlabel.h"
#include "app/resources/artwork.h"
#include "app/thumbnails/collagelayout.h"
#include "platform/ui/gettext.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace app {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

// Upper limit of both size boxes. A computed side is clamped to it too: a 100 x 1000 original at
// width 10000 would need height 100000, and the box takes 65535.
constexpr int MaxSide = 65535;

// Asked once before a run that writes scaled copies over Count original photos; true to go on.
bool ConfirmReplaceOriginals(int Count) {
    const QString question = Count == 1 ? Tr("Replace the original photo with a resized copy?")
                                        : Tr("Replace %1 original photos with resized copies?").arg(Count);
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), question, QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ReplaceOriginalsConfirm"));
    // Enter alone never gives the originals away.
    box.setDefaultButton(QMessageBox::Cancel);
    // Esc or closing the box counts as Cancel, so going on takes a press of OK.
    return box.exec() == QMessageBox::Ok;
}

// The title of a run's dialog: the photos are copied, or renamed or scaled where they are.
QString RunTitle(TFilePlacement Placement) {
    switch (Placement) {
    case TFilePlacement::Move: return Tr("Rename");
    case TFilePlacement::ScaleOrCopy: return Tr("Resize");
    // Leaves the switch for the return below. With no default label, a compiler can warn when a
    // new placement is added but not handled here.
    case TFilePlacement::Copy: break;
    }
    return Tr("Copy images");
}

} // namespace

bool ProcessImages(TImageActivePage Page, const QStringList& Files, const QString& Destination,
                   TFilePlacement Placement, const std::function<void(const QStringList& Targets)>& OnTargets) {
    if (Files.isEmpty()) return false;
    TImageProcessProperties options;
    // The requested page also decides which section starts ticked; the other two start inactive
    // until the user ticks them.
    switch (Page) {
    case TImageActivePage::iapResize: options.Resize().SetActive(true); break;
    case TImageActivePage::iapRename: options.Rename().SetActive(true); break;
    case TImageActivePage::iapNewFolder: options.NewFolder().SetActive(true); break;
    }
    options.LoadParams(Files.first());
    if (!ShowImageCopyDialog(options, Page, RunTitle(Placement))) return false;
    // Must follow the dialog, since the sub-folder is added only when its section is active, and
    // must precede the count and the targets, which are worked out from these options.
    options.SetDestination(Destination);
    const int replaced = CountReplacedOriginals(Files, options, Placement);
    if (replaced > 0 && !ConfirmReplaceOriginals(replaced)) return false;
    if (OnTargets) {
        QStringList targets;
        targets.reserve(Files.size());
        for (int i = 0; i < Files.size(); ++i) targets << ImageProcessTarget(options, Files[i], i);
        OnTargets(targets);
    }
    RunFileTaskWithProgress(std::make_shared<TImageProcessTask>(Files, options, Placement));
    // The task's outcome is not looked at: true says that a run took place, not that every file
    // was placed.
    return true;
}

bool ShowImageCopyDialog(TImageProcessProperties& Properties, TImageActivePage Page, const QString& Title) {
    TImageCopyDialog dialog;
    if (!Title.isEmpty()) dialog.setWindowTitle(Title);
    return dialog.Open(Properties, Page);
}

TImageCopyDialog::TImageCopyDialog(QWidget* Owner) : TCommonDialog(Owner) {
    setObjectName(QStringLiteral("ImageCopyDialog"));
    setWindowTitle(Tr("Copy images"));
    pg = new QTabWidget(ClientArea());
    // The tabs must be added in the order of TImageActivePage's values, because Open uses the
    // value as the tab index.
    pg->addTab(MakeResizePage(), Tr("Resize"));
    pg->addTab(MakeRenamePage(), Tr("Rename"));
    pg->addTab(MakeNewFolderPage(), Tr("New folder"));
    auto* layout = new QVBoxLayout(ClientArea());
    layout->addWidget(pg);
    // Connected only now, because the page builders above create these controls.
    connect(edWidth, &QSpinBox::valueChanged, this, [this] { SizeChanged(true); });
    connect(edHeight, &QSpinBox::valueChanged, this, [this] { SizeChanged(false); });
    connect(cbConstrain, &QCheckBox::toggled, imgConstrain, &QWidget::setVisible);
}

QWidget* TImageCopyDialog::MakeResizePage() {
    // Made without a parent; addTab makes the tab widget its owner, and the controls go with the
    // page.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    cbResize = new QCheckBox(Tr("Resize"), page);
    grid->addWidget(cbResize, 0, 0, 1, 3);
    edWidth = new QSpinBox(page);
    edHeight = new QSpinBox(page);
    // 0 is a size the options may hold (the first file is no picture): it means "do not scale".
    for (QSpinBox* ed : {edWidth, edHeight}) ed->setRange(0, MaxSide);
    grid->addWidget(new QLabel(Tr("Width:"), page), 1, 0);
    grid->addWidget(edWidth, 1, 1);
    grid->addWidget(new QLabel(Tr("Height:"), page), 2, 0);
    grid->addWidget(edHeight, 2, 1);
    imgConstrain = new QLabel(page);
    imgConstrain->setPixmap(QPixmap::fromImage(Artwork(QStringLiteral("IMAGECONSTRAIN"))));
    grid->addWidget(imgConstrain, 1, 2, 2, 1);
    cbConstrain = new QCheckBox(Tr("Constrain proportions"), page);
    grid->addWidget(cbConstrain, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

QWidget* TImageCopyDialog::MakeRenamePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    cbRename = new QCheckBox(Tr("Rename"), page);
    layout->addWidget(cbRename);
    auto* slices = new QHBoxLayout;
    // A reference to the array element, so that the loop fills rs itself.
    for (TRenameSliceFrame*& slice : rs) {
        slice = new TRenameSliceFrame(page);
        slices->addWidget(slice, 1);
        // ShowExample reads every slice and writes lblRenameFile, which exist only once this page
        // is complete, so no slice's text may change before then.
        slice->SetOnChange([this] { ShowExample(); });
    }
    lblExt = new TElidedLabel(page);
    slices->addWidget(lblExt, 0, Qt::AlignTop);
    layout->addLayout(slices, 1);
    auto* names = new QGridLayout;
    lblRenameFile = new TElidedLabel(page);
    lblOriginalFile = new TElidedLabel(page);
    names->addWidget(new QLabel(Tr("Example:"), page), 0, 0);
    names->addWidget(lblRenameFile, 0, 1);
    names->addWidget(new QLabel(Tr("Original:"), page), 1, 0);
    names->addWidget(lblOriginalFile, 1, 1);
    names->setColumnStretch(1, 1);
    layout->addLayout(names);
    return page;
}

QWidget* TImageCopyDialog::MakeNewFolderPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    cbNewFolder = new QCheckBox(Tr("New folder"), page);
    layout->addWidget(cbNewFolder);
    layout->addWidget(new QLabel(Tr("New folder name:"), page));
    edNewFolder = new QLineEdit(page);
    layout->addWidget(edNewFolder);
    layout->addStretch(1);
    return page;
}

bool TImageCopyDialog::Open(TImageProcessProperties& AProperties, TImageActivePage Page) {
    // Set only while Open runs; SizeChanged reads the original size through it.
    FProperties = &AProperties;
    TImageResizeProperties& resize = AProperties.Resize();
    TImageRenameProperties& rename = AProperties.Rename();
    {
        // With signals on, these calls would reach SizeChanged, which ticks cbResize and, with
        // proportions kept, recomputes the other side from a half-loaded pair.
        const QSignalBlocker blockWidth(edWidth), blockHeight(edHeight);
        edWidth->setValue(resize.Size().cx);
        edHeight->setValue(resize.Size().cy);
    }
    cbConstrain->setChecked(resize.MaintainAspectRatio());
    // toggled fires only on a change, so a box that was unchecked and stays unchecked would leave
    // the picture visible.
    imgConstrain->setVisible(cbConstrain->isChecked());
    cbResize->setChecked(resize.Active());
    cbRename->setChecked(rename.Active());
    cbNewFolder->setChecked(AProperties.NewFolder().Active());
    edNewFolder->setText(AProperties.NewFolder().Folder());

    FExampleFile = rename.ExampleFileName();
    // Looked up once per opening and reused at each edit of the template; 0 stands for no date.
    FExampleDate = FExampleFile.isEmpty() ? 0 : ImageDate(FExampleFile);
    // The options start with three slices, so opening the fourth frame makes GetSlice append an
    // empty one. The joined template stays the same, even if the user then cancels.
    for (int i = 0; i < int(std::size(rs)); ++i) rs[i]->Open(rename, i);
    // The frames block their combo box's signals while loading, so the first example has to be
    // asked for here.
    ShowExample();
    const QFileInfo example(FExampleFile);
    // Only the last extension counts: "a.b.jpg" shows ".JPG".
    lblExt->setText(example.suffix().isEmpty() ? QString() : QLatin1Char('.') + example.suffix().toUpper());
    lblOriginalFile->setText(example.fileName());
    pg->setCurrentIndex(int(Page));

    const bool ok = ShowModal() == mrOk;
    if (ok) {
        // The values are stored even for a section left unticked; its Active flag tells whether it
        // takes part.
        resize.SetSize({edWidth->value(), edHeight->value()});
        resize.SetMaintainAspectRatio(cbConstrain->isChecked());
        resize.SetActive(cbResize->isChecked());
        for (int i = 0; i < int(std::size(rs)); ++i) rename.GetSlice(i).FTemplate = rs[i]->Text();
        rename.SetActive(cbRename->isChecked());
        AProperties.NewFolder().SetFolder(edNewFolder->text());
        AProperties.NewFolder().SetActive(cbNewFolder->isChecked());
    }
    // Cleared after OK and Cancel alike, so no pointer to the caller's object is kept beyond the
    // call.
    FProperties = nullptr;
    return ok;
}

void TImageCopyDialog::SizeChanged(bool WidthChanged) {
    // Setting the other side below fires its valueChanged and comes back here. Without this guard
    // rounding would alter what was typed: for a 4000 x 1000 original, width 1001 gives height
    // 250, which would turn the width into 1000.
    if (FSizeUpdating) return;
    cbResize->setChecked(true);
    if (!cbConstrain->isChecked() || !FProperties) return;
    const platform::TSize original = FProperties->Resize().OriginalSize();
    // Without an original size there is no proportion to follow, and the division below would be
    // by zero.
    if (original.cx == 0 || original.cy == 0) return;
    FSizeUpdating = true;
    // For a 4000 x 3000 original, width 1000 gives 1000 * 3000 / 4000 = 750 as height; height 600
    // gives 600 * 4000 / 3000 = 800 as width.
    if (WidthChanged)
        edHeight->setValue(MulDivRound(edWidth->value(), original.cy, original.cx));
    else
        edWidth->setValue(MulDivRound(edHeight->value(), original.cx, original.cy));
    FSizeUpdating = false;
}

// Joins the frames' current texts, not the stored slices, so unsaved edits show at once. It names
// the file through RenamedFileName, as TImageRenameProperties::GetFileName does.
void TImageCopyDialog::ShowExample() {
    QString templ;
    for (const TRenameSliceFrame* slice : rs) templ += slice->Text();
    // The example is the first file of a run.
    lblRenameFile->setText(FExampleFile.isEmpty() ? QString() : RenamedFileName(templ, FExampleFile, FExampleDate, 0));
}

} // namespace app
