#include "app/viewer/bookmarkform.h"

#include "Common/messagebus.h"
#include "app/viewer/bookmarkbutton.h"
#include "platform/ui/gettext.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>

namespace app {

namespace {

TBookmarkForm* gBookmarkForm = nullptr;

QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

} // namespace

void TBookmarkForm::DoShow(bool bShow, QWidget* Owner) {
    if (bShow) {
        if (gBookmarkForm) return;
        gBookmarkForm = new TBookmarkForm(Owner);
        gBookmarkForm->show();
        return;
    }
    if (!gBookmarkForm) return;
    // Freed once control is back in the event loop: the request may come from a tab's own click.
    TBookmarkForm* form = gBookmarkForm;
    gBookmarkForm = nullptr;
    form->hide();
    form->deleteLater();
}

bool TBookmarkForm::Exists() { return gBookmarkForm != nullptr; }

TBookmarkForm* TBookmarkForm::Instance() { return gBookmarkForm; }

// A tool window of its owner's: the system blocks every window of the program but a modal one and
// those it owns.
TBookmarkForm::TBookmarkForm(QWidget* Owner)
    : QWidget(Owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("BookmarkForm"));
    setAttribute(Qt::WA_TranslucentBackground);
    const QRect screen = ScreenRect();
    setGeometry(screen.x() + screen.width() - SlideWidth, screen.y() + PanelTop, PanelWidth, PanelHeight);

    fl1 = new QWidget(this);
    fl1->setObjectName(QStringLiteral("fl1"));
    struct TTab {
        const char* caption;
        QColor colour;
        TImageOperation operation;
    };
    const TTab tabs[] = {
        {"Enhance", QColor(220, 20, 60), TImageOperation::tioEnhance},
        {"Effects", QColor(100, 149, 237), TImageOperation::tioEffects},
        {"Resize", QColor(60, 179, 113), TImageOperation::tioResize},
    };
    for (const TTab& tab : tabs) {
        auto* button = new TBookmarkButton(fl1, platform::GetText(QString::fromUtf8(tab.caption)), tab.colour,
                                           tab.operation);
        connect(button, &QAbstractButton::clicked, this,
                [operation = tab.operation] { common::MessageBus().Send(TImageEffectNotify{operation}); });
        button->OnResize = [this](TBookmarkButton&) { LayoutTabs(); };
        FTabs.push_back(button);
    }
    // Tall enough for the tabs one below the other with any one of them grown: long captions (a
    // translation) make longer tabs.
    int length = 0, growth = 0;
    for (const TBookmarkButton* tab : FTabs) {
        length += tab->height();
        growth = std::max(growth, tab->HeightAt(1) - tab->height());
    }
    if (length + growth > height()) resize(width(), length + growth);
    SetFlowWidth(1);

    faStart = new QVariantAnimation(this);
    faStart->setStartValue(0);
    faStart->setEndValue(SlideWidth);
    faStart->setDuration(SlideMs);
    connect(faStart, &QVariantAnimation::valueChanged, this, [this](const QVariant& Value) { SetFlowWidth(Value.toInt()); });
    connect(faStart, &QVariantAnimation::finished, this, [this] { SlideFinished(); });
}

TBookmarkForm::~TBookmarkForm() {
    if (gBookmarkForm == this) gBookmarkForm = nullptr;
}

void TBookmarkForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!FSlidIn && faStart->state() != QAbstractAnimation::Running) faStart->start();
}

void TBookmarkForm::SetFlowWidth(int Width) {
    // The layout hangs on the panel's right edge and widens to the left.
    fl1->setGeometry(width() - Width, 0, Width, height());
    LayoutTabs();
}

// One tab per line, top to bottom, at the layout's left edge while sliding in, at its right edge
// afterwards.
void TBookmarkForm::LayoutTabs() {
    int top = 0;
    for (TBookmarkButton* tab : FTabs) {
        const int left = FJustifyRight ? fl1->width() - tab->width() : 0;
        if (tab->pos() != QPoint(left, top)) tab->move(left, top);
        top += tab->height();
    }
    update();
}

void TBookmarkForm::SlideFinished() {
    FJustifyRight = true;
    const QRect screen = ScreenRect();
    move(screen.x() + screen.width() - PanelWidth, screen.y() + PanelTop);
    SetFlowWidth(PanelWidth);
    FSlidIn = true;
}

} // namespace app
