#pragma once
// A page of the effect-preview dialog: the controls of one operation of the processing component
// and how to run it. A new page is one file defining its class and its factory, plus one line in
// previewpages.def.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QSpinBox;

namespace imaging {
class TIPDialogParams;
class TRovodErProc;
}

namespace imaging::previews {

class TPreviewPage : public QWidget {
public:
    TPreviewPage();

    // The tab's text (translated).
    virtual QString Title() const = 0;
    // Runs the page's operation, as the component exposes it, on Proc's image (the dialog's 24-bit
    // working copy; Proc's background is the caller's).
    virtual void Apply(TRovodErProc& Proc) const = 0;

    // Every control back to its default: the record's default for a value the record keeps, else
    // the value the control was made with.
    void Reset();
    // The values the record of the dialogs' last values keeps for this page, into the controls and
    // back into the record.
    void Load(const TIPDialogParams& Params);
    void Store(TIPDialogParams& Params) const;
    // Called after the user changed a value.
    std::function<void()> OnChange;

protected:
    // A labelled value: a slider and a spin box that follow each other.
    QSpinBox* AddValue(const QString& Label, int Min, int Max, int Default);
    QDoubleSpinBox* AddNumber(const QString& Label, double Min, double Max, double Default, int Decimals);
    QCheckBox* AddCheck(const QString& Label, bool Default);
    QComboBox* AddChoice(const QString& Label, const QStringList& Items, int Default);
    // The grid the Add* rows go into (label column 0, controls from column 1), for pages that lay
    // out controls of their own below the rows.
    QGridLayout* Grid() const { return fGrid; }
    // Registers a control made by the page itself: its reset and its change notification.
    void AddReset(std::function<void()> Reset) { fResets.push_back(std::move(Reset)); }
    // A value the record keeps: how it reaches the controls and how it goes back.
    void Keep(std::function<void(const TIPDialogParams&)> Load, std::function<void(TIPDialogParams&)> Store);
    void Keep(QSpinBox* Spin, int32_t TIPDialogParams::*Field);
    void Keep(QDoubleSpinBox* Spin, double TIPDialogParams::*Field);
    void Keep(QCheckBox* Check, bool TIPDialogParams::*Field);
    void Keep(QComboBox* Combo, int32_t TIPDialogParams::*Field);
    // A place on the picture (left, top, width, height) whose controls start at the page's own
    // placement for this picture while the record's Automatic flag is set; the flag stays set as
    // long as the controls show that placement, so it follows the next picture's size.
    void KeepPlacement(const std::array<QSpinBox*, 4>& Spins, const std::array<int32_t TIPDialogParams::*, 4>& Fields,
                       bool TIPDialogParams::*Automatic);
    void Changed() {
        if (OnChange) OnChange();
    }

private:
    QGridLayout* fGrid;
    std::vector<std::function<void()>> fResets;
    std::vector<std::function<void(const TIPDialogParams&)>> fLoads;
    std::vector<std::function<void(TIPDialogParams&)>> fStores;
};

// Makes a page for a source picture of Size pixels (pages whose values are positions use it).
using TPreviewPageFactory = std::unique_ptr<TPreviewPage> (*)(QSize Size);

// Translated text of the dialog and its pages.
QString Tr(const char* Text);

} // namespace imaging::previews
