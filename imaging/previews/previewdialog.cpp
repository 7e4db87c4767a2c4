// The effect-preview dialog. Changes are gathered and worked out once per turn of the event loop,
// so that a reset of every page runs the operation once, not once per control.
#include "imaging/previews/previewdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "imaging/container/iebitmap.h"
#include "imaging/previews/previewpage.h"
#include "imaging/previews/previewpages.h"
#include "imaging/previews/previewview.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// The layout makes the label and the view children of the box, and the caller's layout takes the
// box in turn. Stretch 1 gives spare height to the picture, not to the label.
QWidget* Titled(const QString& Title, QWidget* View) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(Title));
    layout->addWidget(View, 1);
    return box;
}

} // namespace

// fSetup is a reference, so the caller's Setup must outlive the dialog: Recompute, ResetPages and
// Run still read it long after construction.
TPreviewDialog::TPreviewDialog(const TIEPreviewSetup& Setup, QWidget* Parent) : QDialog(Parent), fSetup(Setup) {
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(Tr("Previews"));
    if (Setup.Font != nullptr) setFont(IEFontToQFont(*Setup.Font, true));

    fSource = std::make_unique<TIEBitmap>(Setup.Source);
    // Converted before the views and pages see the picture, so that the source view and every
    // later run start from the same 24-bit pixels.
    if (fSource->GetPixelFormat() != TIEPixelFormat::ie24RGB) fSource->SetPixelFormat(TIEPixelFormat::ie24RGB);

    fSourceView = new TPreviewView(Setup.Background, Setup.ShowAlpha);
    fResultView = new TPreviewView(Setup.Background, Setup.ShowAlpha);
    fSourceView->setObjectName(QStringLiteral("SourceView"));
    fResultView->setObjectName(QStringLiteral("ResultView"));
    fSourceView->SetPicture(*fSource);
    auto* views = new QHBoxLayout;
    views->addWidget(Titled(Tr("Source"), fSourceView), 1);
    views->addWidget(Titled(Tr("Result"), fResultView), 1);

    fTabs = new QTabWidget;
    const QSize size(fSource->GetWidth(), fSource->GetHeight());
    const bool all = Setup.Effects.Contains(TPreviewEffect::peAll);
    for (const TPreviewPageEntry& entry : PreviewPages()) {
        if (!all && !Setup.Effects.Contains(entry.Effect)) continue;
        std::unique_ptr<TPreviewPage> page = entry.Make(size);
        // Load comes before OnChange is set, so filling the controls does not report changes.
        // Without a record the page gets the defaults of a fresh one.
        page->Load(Setup.Params != nullptr ? *Setup.Params : TIPDialogParams());
        page->OnChange = [this] { Changed(); };
        fPages.push_back(page.get());
        // The title is fetched first because the order in which arguments are evaluated is
        // unspecified: page might already be empty after release. The tab widget then owns the
        // page, and fPages only points to it.
        const QString title = page->Title();
        fTabs->addTab(page.release(), title);
    }
    // Connected only after the tabs are added, since adding the first one emits currentChanged and
    // Changed reads fLock, which is not set until below.
    connect(fTabs, &QTabWidget::currentChanged, this, [this] { Changed(); });

    fLock = new QCheckBox(Tr("Lock preview"));
    fLock->setChecked(Setup.LockPreview);
    // Switching the lock on queues a run; switching it off only marks the result stale, so the
    // next Preview, OK or call of Result works it out again.
    connect(fLock, &QCheckBox::toggled, this, [this] { Changed(); });
    fPreview = new QPushButton(Tr("Preview"));
    connect(fPreview, &QPushButton::clicked, this, [this] { Recompute(); });
    fReset = new QPushButton(Tr("Reset"));
    fReset->setVisible(Setup.ShowResetButton);
    connect(fReset, &QPushButton::clicked, this, [this] { ResetPages(); });
    fOk = new QPushButton(Tr("OK"));
    fOk->setDefault(true);
    connect(fOk, &QPushButton::clicked, this, &QDialog::accept);
    fCancel = new QPushButton(Tr("Cancel"));
    connect(fCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(fLock), static_cast<QWidget*>(fPreview), static_cast<QWidget*>(fReset)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    buttons->addWidget(fOk);
    buttons->addWidget(fCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(views, 1);
    layout->addWidget(fTabs);
    layout->addLayout(buttons);

    // The stored or given size, else 538 x 435 at 96 pixels per inch.
    const double scale = logicalDpiX() / 96.0;
    // At 144 pixels per inch the scale is 1.5, which gives 807 x 652 after truncation. Width and
    // height fall back separately.
    const int w = Setup.Width >= 1 ? Setup.Width : int(scale * 538);
    const int h = Setup.Height >= 1 ? Setup.Height : int(scale * 435);
    if (Setup.Resizeable) {
        setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowCloseButtonHint);
        resize(w, h);
    } else {
        setFixedSize(w, h);
    }
    // Centred only when both coordinates are negative. A single negative one is used as given, as
    // on a screen left of the primary one.
    if (Setup.Left < 0 && Setup.Top < 0) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(w / 2, h / 2));
    } else {
        move(Setup.Left, Setup.Top);
    }
    if (!fPages.empty()) Recompute();
}

TPreviewDialog::~TPreviewDialog() = default;

int TPreviewDialog::PageCount() const { return int(fPages.size()); }

// at throws std::out_of_range for a bad index; a negative one becomes a huge size_t and is caught
// the same way.
TPreviewPage* TPreviewDialog::Page(int Index) const { return fPages.at(size_t(Index)); }

void TPreviewDialog::ShowPage(int Index) { fTabs->setCurrentIndex(Index); }

TIEBitmap& TPreviewDialog::Result() {
    if (fStale || fResult == nullptr) Recompute();
    return *fResult;
}

void TPreviewDialog::Changed() {
    // Set before the lock is looked at, so that Result knows of changes the lock keeps from being
    // shown.
    fStale = true;
    if (!fLock->isChecked() || fQueued) return;
    fQueued = true;
    // A zero timer fires once the events already waiting are handled, so several changes in a row
    // share one run. With this as context the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Recompute clears fQueued, so a Preview click that comes before the timer leaves it
        // nothing to do.
        if (fQueued) Recompute();
    });
}

void TPreviewDialog::Recompute() {
    fQueued = false;
    auto* page = static_cast<TPreviewPage*>(fTabs->currentWidget());
    if (page == nullptr) return;
    // Each run starts from a new copy of the source, so effects do not pile up when values change.
    auto result = std::make_unique<TIEBitmap>(fSource.get());
    {
        // The component's own operation, which also names the undo entry.
        auto proc = TRovodErProc::CreateFromBitmap(result.get());
        proc->SetBackground(fSetup.Background);
        proc->SetUndoLocation(TIELocation::ieMemory);
        // Undo is on only so that the operation leaves an entry whose caption can be read below;
        // the entry goes away with proc at the end of the block.
        proc->SetAutoUndo(true);
        if (fSetup.OnProgress) proc->OnProgress = [this](void*, int32_t per) { fSetup.OnProgress(fSetup.Sender, per); };
        page->Apply(*proc);
        fCaption = proc->GetUndoCount() > 0 ? proc->GetUndoCaptions(0) : std::string("Previews");
    }
    // An operation may leave another pixel format; the result goes back to 24 bits before it is
    // shown or handed out.
    if (result->GetPixelFormat() != TIEPixelFormat::ie24RGB) result->SetPixelFormat(TIEPixelFormat::ie24RGB);
    fResult = std::move(result);
    fResultView->SetPicture(*fResult);
    fStale = false;
}

void TPreviewDialog::ResetPages() {
    if (fSetup.ResetSelectedTab) {
        if (auto* page = static_cast<TPreviewPage*>(fTabs->currentWidget())) page->Reset();
    } else {
        for (TPreviewPage* page : fPages) page->Reset();
    }
    if (fSetup.HardReset) fLock->setChecked(fSetup.LockPreview);
    // Needed even though the controls report their own changes: a control already at its default
    // emits nothing. fQueued keeps all these calls down to one run.
    Changed();
}

void TPreviewDialog::Run(TIEPreviewOutcome& Outcome) {
    Outcome.Accepted = false;
    if (fPages.empty()) return;
    const bool ok = exec() == QDialog::Accepted;
    // Size and lock state are handed back after Cancel too, while the result and the record's
    // values need OK.
    Outcome.Width = width();
    Outcome.Height = height();
    Outcome.LockPreview = fLock->isChecked();
    if (!ok) return;
    Result();  // a change the lock held back is worked out now
    // Only OK keeps the values: Cancel leaves the record as the dialog found it.
    if (fSetup.Params != nullptr)
        for (const TPreviewPage* page : fPages) page->Store(*fSetup.Params);
    Outcome.Accepted = true;
    // This empties fResult, so it comes after Result has brought it up to date. A later call of
    // Result would work it out anew.
    Outcome.Result = std::move(fResult);
    Outcome.UndoCaption = fCaption;
}

void IEInstallPreviewDialog() {
    IESetPreviewDialog([](const TIEPreviewSetup& Setup, TIEPreviewOutcome& Outcome) {
        TPreviewDialog dialog(Setup, QApplication::activeWindow());
        // The handler gets a dialog that is fully built but not yet shown, so what it changes
        // there is in place when Run opens it.
        if (Setup.OnPreview) Setup.OnPreview(&dialog);
        dialog.Run(Outcome);
    });
}

} // namespace imaging::previews
