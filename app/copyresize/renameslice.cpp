#include "app/copyresize/renameslice.h"

#include "app/copyresize/processproperties.h"
#include "app/framework/windowmessages.h"
#include "platform/ui/gettext.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace app {

namespace {

struct TSliceEntry {
    const char* Caption;
    const char* First;  // the text in the first slice
    const char* Later;  // the text in a later slice
    bool Words;         // the text is words in the user's language, not a field of the template
};

constexpr TSliceEntry SliceEntries[] = {
    {"Original name", "[Name]", " - [Name]", false},
    {"Date", "[Date:YYYY-MM-DD-hh-mm]", " - [Date:YYYY-MM-DD-hh-mm]", false},
    {"Counter", "[Counter]", " ([Counter])", false},
    {"Your text", "your text", "your text", true},
    {"<nothing>", "", "", false},
};

} // namespace

QStringList RenameSliceEntries() {
    QStringList result;
    for (const TSliceEntry& e : SliceEntries) result << platform::GetText(QString::fromLatin1(e.Caption));
    return result;
}

QString RenameSliceEntryText(int EntryIndex, int SliceIndex) {
    if (EntryIndex < 0 || EntryIndex >= int(std::size(SliceEntries))) return {};
    const TSliceEntry& e = SliceEntries[EntryIndex];
    const QString text = QString::fromLatin1(SliceIndex == 0 ? e.First : e.Later);
    // The field names stay as the template reads them; the sample words come in the user's language.
    return e.Words ? platform::GetText(text) : text;
}

namespace {

// The hints, lines separated by CR.
enum THint { hName, hDate, hCounter, hText, hNothing };
constexpr const char* SliceHints[] = {
    "You can use the part of original name.\r[name:\r    <start>,<len>]",
    "YYYY - year\rMM - month\rDD - day\rhh - hour\rmm - minutes\rss - seconds",
    "You can start counter from any value\r[counter:\r<start>,<value>]",
    "Enter any text. If it will contain invalid characters, they will be replaced with underscores",
    "Nothing. This part will not be used",
};

QString ShownHint(THint Hint) {
    // A label breaks lines at LF only.
    return platform::GetText(QString::fromLatin1(SliceHints[Hint])).replace(u'\r', u'\n');
}

} // namespace

QString RenameSliceHint(const QString& Text) {
    const QString t = Text.toLower();
    if (t.contains(QLatin1String("[o")) || t.contains(QLatin1String("[n"))) return ShownHint(hName);
    if (t.contains(QLatin1String("[d"))) return ShownHint(hDate);
    if (t.contains(QLatin1String("[c"))) return ShownHint(hCounter);
    if (!t.trimmed().isEmpty()) return ShownHint(hText);
    return ShownHint(hNothing);
}

TRenameSliceFrame::TRenameSliceFrame(QWidget* Owner) : TCommonFrame(Owner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    cbSlice = new QComboBox(this);
    cbSlice->setEditable(true);
    cbSlice->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(cbSlice);
    // Wide enough for the longest text an entry puts in (the date template): a slice's text is
    // read in the box, never cut.
    int longest = 0;
    for (int entry = 0; entry < int(std::size(SliceEntries)); ++entry)
        for (int slice : {0, 1})
            longest = std::max(longest, cbSlice->fontMetrics().horizontalAdvance(RenameSliceEntryText(entry, slice)));
    QStyleOptionComboBox option;
    option.initFrom(cbSlice);
    option.editable = true;
    // The line edit inside keeps a small margin on each side of its text.
    constexpr int editMargins = 8;
    cbSlice->setMinimumWidth(
        cbSlice->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(longest + editMargins, cbSlice->fontMetrics().height()), cbSlice)
            .width());
    pnHint = new QFrame(this);
    auto* hintLayout = new QVBoxLayout(pnHint);
    hintLayout->setContentsMargins(2, 2, 2, 2);
    lblHint = new QLabel(pnHint);
    lblHint->setWordWrap(true);
    lblHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hintLayout->addWidget(lblHint);
    // As tall as the tallest hint needs at the narrowest the slice gets, in the user's language:
    // no hint is ever cut, whichever the slice shows.
    const QMargins margins = hintLayout->contentsMargins();
    const int narrowest = cbSlice->minimumWidth() - margins.left() - margins.right();
    int tallest = 0;
    for (int hint = hName; hint <= hNothing; ++hint) {
        lblHint->setText(ShownHint(THint(hint)));
        tallest = std::max(tallest, lblHint->heightForWidth(narrowest));
    }
    lblHint->clear();
    lblHint->setMinimumHeight(tallest);
    layout->addWidget(pnHint, 1);
    connect(cbSlice, &QComboBox::activated, this, &TRenameSliceFrame::EntryChosen);
    connect(cbSlice, &QComboBox::editTextChanged, this, &TRenameSliceFrame::Changed);
}

void TRenameSliceFrame::Open(TImageRenameProperties& Props, int Idx) {
    FIdx = Idx;
    FSlice = &Props.GetSlice(Idx);
    {
        const QSignalBlocker block(cbSlice);
        cbSlice->clear();
        cbSlice->addItems(RenameSliceEntries());
        cbSlice->setCurrentIndex(-1);
        cbSlice->setEditText(FSlice->FTemplate);
    }
    lblHint->setText(RenameSliceHint(Text()));
}

QString TRenameSliceFrame::Text() const { return cbSlice->currentText(); }

void TRenameSliceFrame::EntryChosen(int Index) { PostWindowMessage(this, WM_RENAMECHOSEN, Index); }

bool TRenameSliceFrame::event(QEvent* Event) {
    if (TWindowMessage* msg = TWindowMessage::From(Event); msg && msg->Msg() == WM_RENAMECHOSEN) {
        {
            const QSignalBlocker block(cbSlice);
            cbSlice->setEditText(RenameSliceEntryText(msg->WParam(), FIdx));
        }
        Changed();
        msg->Result = 1;
        return true;
    }
    return TCommonFrame::event(Event);
}

void TRenameSliceFrame::Changed() {
    lblHint->setText(RenameSliceHint(Text()));
    if (FOnChange) FOnChange();
}

} // namespace app
