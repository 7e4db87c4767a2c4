#pragma once
// One slice of the copy dialog's name template: an editable combo box that offers the usual parts
// of a name (the original name, the date, a counter, free text or nothing) and a hint below it that
// explains what the slice's text does. The slice's text is the dialog's; the frame only reports
// each change.
#include "app/framework/cmframes.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;

namespace app {

class TImageRenameProperties;
class TImageRenameSlice;

// The entries of a slice's list, in order.
QStringList RenameSliceEntries();
// The text the entry at EntryIndex puts into the slice at SliceIndex (a later slice joins its part
// to the one before it); empty for an unknown entry.
QString RenameSliceEntryText(int EntryIndex, int SliceIndex);
// The hint for a slice holding Text.
QString RenameSliceHint(const QString& Text);

class TRenameSliceFrame : public TCommonFrame {
public:
    explicit TRenameSliceFrame(QWidget* Owner = nullptr);

    // Edits slice Idx (from 0) of Props: lists the entries and shows the slice's template.
    void Open(TImageRenameProperties& Props, int Idx);
    QString Text() const;
    // Runs after every change of the text, once the hint is updated.
    void SetOnChange(std::function<void()> Value) { FOnChange = std::move(Value); }

    QComboBox* cbSlice = nullptr;
    QFrame* pnHint = nullptr;
    QLabel* lblHint = nullptr;

protected:
    bool event(QEvent* Event) override;

private:
    // An entry was chosen: its text is set once the list has closed, so the combo box does not put
    // the entry's own caption over it.
    void EntryChosen(int Index);
    void Changed();

    TImageRenameSlice* FSlice = nullptr;
    int FIdx = 0;
    std::function<void()> FOnChange;
};

} // namespace app
