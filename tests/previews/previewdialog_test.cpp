// The effect-preview dialog through TRovodErProc::DoPreviews, offscreen: every page changes the
// result shown, OK puts exactly that result into the selection as one undo step, Cancel changes
// nothing.
#include "imaging/previews/previewdialog.h"

#include "imaging/bitmappattern.h"
#include "imaging/fakeviews.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/previews/previewpage.h"
#include "imaging/previews/previewpages.h"
#include "imaging/previews/previewview.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/iefilterpresets.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/streams.h"
#include "platform/ui/gettext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace imaging;
using imaging::previews::TPreviewDialog;

namespace {

// Owns the application object for the whole suite and installs the preview dialog anew for each
// test, so a test may uninstall it without affecting the next one.
class PreviewDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "previews_tests";
        static char* argv[] = {name, nullptr};
        // Qt picks its platform plug-in while the application is constructed, so this has to be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // An application made elsewhere is used as it is; fApp then stays null and the teardown
        // destroys nothing.
        if (QCoreApplication::instance() == nullptr) fApp = std::make_unique<QApplication>(argc, argv);
        if (IEFilterPresetCount() == 0) IECreateFilterPresets();
    }
    static void TearDownTestSuite() { fApp.reset(); }
    void SetUp() override { previews::IEInstallPreviewDialog(); }
    void TearDown() override { IESetPreviewDialog({}); }

    // Runs DoPreviews on Proc; Drive works the dialog once it is shown and closes it.
    static bool Run(TRovodErProc& Proc, TPreviewEffects Effects, const std::function<void(TPreviewDialog&)>& Drive) {
        // The callback runs before the dialog's own event loop, so Drive is only queued with a
        // zero timer and starts once that loop turns. DoPreviews returns after the dialog has
        // closed, which keeps the reference to Drive valid; the dialog as the timer's context
        // drops the call if it is destroyed first.
        Proc.OnPreview = [&](void*, void* d) {
            auto* dialog = static_cast<TPreviewDialog*>(d);
            // A failed assertion inside Drive still closes the dialog, so the test never hangs.
            QTimer::singleShot(0, dialog, [dialog, &Drive] {
                Drive(*dialog);
                if (dialog->isVisible()) dialog->reject();
            });
        };
        return Proc.DoPreviews(Effects);
    }

    static std::unique_ptr<QApplication> fApp;
};
std::unique_ptr<QApplication> PreviewDialogTest::fApp;

// A picture with gradients, a few strong colours and noise: every page has something to change.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h) {
    // The seed is fixed, so the same size gives the same picture in every run. At 40 x 30 no
    // channel wraps: red reaches at most 40 + 39 * 3 + 23 = 180, green 60 + 29 * 4 = 176. Much
    // wider or higher pictures would pass 255 and start again at 0.
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    uint32_t seed = 7;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Taken from the upper bits, because the low bits of such a generator repeat after
            // very few steps.
            const auto n = uint8_t((seed >> 16) % 24);
            b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(40 + x * 3 + n), uint8_t(60 + y * 4), uint8_t(90 + (x + y) % 50 + n)});
        }
    return b;
}

// Moves every number of the page half way from its value to its maximum.
void ChangeValues(QWidget& Page) {
    // The added 1 rounds the step up, so a value one below its maximum still moves: 9 of 10 gives
    // (10 - 9 + 1) / 2 = 1, where plain halving would give 0. A value already at its maximum
    // stays, as (0 + 1) / 2 is 0.
    for (QSpinBox* s : Page.findChildren<QSpinBox*>()) s->setValue(s->value() + (s->maximum() - s->value() + 1) / 2);
    for (QDoubleSpinBox* s : Page.findChildren<QDoubleSpinBox*>()) s->setValue(s->value() + (s->maximum() - s->value()) / 2);
}

// The sizes are compared first, so pictures of different shape differ whatever bytes they hold.
bool SamePixels(TIEBitmap& x, TIEBitmap& y) {
    if (x.GetWidth() != y.GetWidth() || x.GetHeight() != y.GetHeight()) return false;
    return RowBytes(x) == RowBytes(y);
}

// What the result view shows is the result.
void ExpectShown(TPreviewDialog& d) {
    // A wrong size leaves this function at the ASSERT, before a pixel outside the picture is asked
    // for. The two opposite corners catch a shifted or cropped picture, the inner point a flipped
    // one. qRgb sets full opacity, so the shown pixels must be opaque too.
    const QImage& shown = d.ResultView()->Picture();
    TIEBitmap& result = d.Result();
    ASSERT_EQ(shown.width(), result.GetWidth());
    ASSERT_EQ(shown.height(), result.GetHeight());
    for (const QPoint p : {QPoint(0, 0), QPoint(shown.width() / 2, shown.height() / 3), QPoint(shown.width() - 1, shown.height() - 1)}) {
        const TRGB c = result.GetPixels(p.x(), p.y());
        EXPECT_EQ(shown.pixel(p), qRgb(c.r, c.g, c.b));
    }
}

// A view of 40 x 30 whose selection is an L inside the box (6, 4)-(29, 23).
struct TSelection {
    // The L covers 24 x 10 + 10 x 10 = 340 of the 480 pixels in its box. The other 140 lie in the
    // box without being selected, which lets a test tell a result clipped to the mask from one
    // pasted over the whole box.
    TSelection() {
        view.image = Picture(40, 30);
        view.mask.AllocateBits(40, 30, 1);
        view.mask.SetRectangle(6, 4, 29, 13, 255);
        view.mask.SetRectangle(6, 14, 15, 23, 255);
        view.selected = true;
        proc.SetAttachedRovodEr(&view);
        proc.SetAutoUndo(true);
        // Copied before any processing, as the picture to compare with later.
        original = std::make_unique<TIEBitmap>(view.image.get());
    }
    // Declared before proc and so destroyed after it, as proc holds a pointer to this view.
    FakeLayeredView view;
    TRovodErProc proc;
    std::unique_ptr<TIEBitmap> original;
};

} // namespace

TEST_F(PreviewDialogTest, EveryPageChangesThePreviewAndShowsItsResult) {
    TSelection s;
    int pages = 0;
    const bool ok = Run(s.proc, {TPreviewEffect::peAll}, [&](TPreviewDialog& d) {
        // Counted inside the dialog, since nothing of it can be asked once Run has returned.
        pages = d.PageCount();
        EXPECT_TRUE(d.LockPreview()->isChecked() == false);
        // With the lock on, a changed control updates the result by itself, so no click on the
        // preview button follows in the loop.
        d.LockPreview()->setChecked(true);
        EXPECT_EQ(d.Source().GetWidth(), 24);  // the selection's box
        EXPECT_EQ(d.Source().GetHeight(), 20);
        for (int i = 0; i < d.PageCount(); ++i) {
            SCOPED_TRACE(d.Page(i)->Title().toStdString());
            d.ShowPage(i);
            // Lets the page's first preview finish before its values move; the second call below
            // does the same for the changed values.
            QApplication::processEvents();
            ChangeValues(*d.Page(i));
            QApplication::processEvents();  // the lock shows every change
            EXPECT_FALSE(SamePixels(d.Result(), d.Source())) << "the page changed nothing";
            ExpectShown(d);
        }
        d.CancelButton()->click();
    });
    EXPECT_FALSE(ok);
    // Every page of the table: one for each effect the dialog can be asked for.
    EXPECT_EQ(pages, int(previews::PreviewPages().size()));
    // A fixed number beside the table's own size: a page dropped from the table would change both
    // sides of the check above and go unnoticed there. Adding a page means raising it.
    EXPECT_EQ(pages, 16);
    EXPECT_TRUE(SamePixels(*s.view.image, *s.original));
    EXPECT_EQ(s.proc.GetUndoCount(), 0);
    // The window's size is kept for the next time.
    EXPECT_GT(s.proc.IPDialogParams().DialogWidth, 0);
}

TEST_F(PreviewDialogTest, OkPutsExactlyThePreviewIntoTheSelectionAsOneUndoStep) {
    for (int page = 0; page < int(previews::PreviewPages().size()); ++page) {
        // A fresh view and component for each page, so the undo count starts at 0 and no kept
        // value comes from the page before.
        TSelection s;
        const std::vector<uint8_t> before = RowBytes(*s.view.image);
        std::unique_ptr<TIEBitmap> shown;
        std::string title;
        const bool ok = Run(s.proc, {TPreviewEffect::peAll}, [&](TPreviewDialog& d) {
            d.ShowPage(page);
            title = d.Page(page)->Title().toStdString();
            ChangeValues(*d.Page(page));
            // The lock is off here, so the changed values are shown on this click.
            d.PreviewButton()->click();
            // Copied while the dialog lives, because Result returns a reference into it and the
            // comparison happens after Run.
            shown = std::make_unique<TIEBitmap>(&d.Result());
            d.OkButton()->click();
        });
        SCOPED_TRACE(title);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(shown != nullptr);
        EXPECT_EQ(s.proc.GetUndoCount(), 1);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const int32_t rx = x - 6, ry = y - 4;
                // The result lies with its corner at (6, 4) and only selected pixels take it over.
                // Picture pixel (10, 20) is selected and comes from result pixel (4, 16); (20, 20)
                // is in the box but outside the L and keeps the original. The resize page can give
                // a result smaller than the box, hence the two bounds. Left of or above the box
                // the mask is 0, so a negative rx or ry is never used.
                const bool fromResult = s.view.mask.GetPixel(x, y) != 0 && rx < shown->GetWidth() && ry < shown->GetHeight();
                ASSERT_EQ(s.view.image->GetPixels(x, y), fromResult ? shown->GetPixels(rx, ry) : s.original->GetPixels(x, y))
                    << x << "," << y;
            }
        // One undo has to bring back every byte, which shows that the single step covers the whole
        // change.
        s.proc.Undo();
        EXPECT_EQ(RowBytes(*s.view.image), before);
    }
}

TEST_F(PreviewDialogTest, WithoutSelectionTheResultReplacesThePictureAndTheLockHoldsChangesBack) {
    // Declared before proc, which works directly on this picture; the checks after the dialog
    // therefore read image itself.
    auto image = Picture(30, 20);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    TFont font;
    font.Size = 15;  // points: 20 pixels
    proc->SetPreviewFont(font);
    proc->SetPreviewFontEnabled(true);
    std::unique_ptr<TIEBitmap> shown;
    const bool ok = Run(*proc, {TPreviewEffect::peContrast, TPreviewEffect::peResize}, [&](TPreviewDialog& d) {
        // 15 points at 96 dots per inch are 15 * 96 / 72 = 20 pixels.
        EXPECT_EQ(d.font().pixelSize(), 20);
        ASSERT_EQ(d.PageCount(), 2);
        d.ShowPage(1);  // resize
        QApplication::processEvents();
        // Kept as its own QImage, so it still holds the old picture when the view gets a new one.
        const QImage before = d.ResultView()->Picture();
        ChangeValues(*d.Page(1));
        QApplication::processEvents();
        EXPECT_EQ(d.ResultView()->Picture(), before) << "without the lock the preview waits";
        d.PreviewButton()->click();
        // The size is enough to compare: this page changes the width and height, so an updated
        // preview cannot have the old ones.
        EXPECT_NE(d.ResultView()->Picture().size(), before.size());
        // Reset brings the defaults back (the kept values' defaults: half the size); OK gives what
        // they show, worked out on OK.
        d.ResetButton()->click();
        shown = std::make_unique<TIEBitmap>(&d.Result());
        EXPECT_EQ(shown->GetWidth(), 15);
        // Changed again without a click on the preview button. The copy below and the picture
        // after OK can agree only if both are worked out from the values now in the controls, not
        // from the last preview.
        ChangeValues(*d.Page(1));
        shown = std::make_unique<TIEBitmap>(&d.Result());
        d.OkButton()->click();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->GetWidth(), shown->GetWidth());
    // Rules out the 15 wide picture that Reset had brought back.
    EXPECT_GT(image->GetWidth(), 30);
    EXPECT_TRUE(SamePixels(*image, *shown));
    ASSERT_EQ(proc->GetUndoCount(), 1);
    // rfind with position 0 looks at the start only, so this asks whether the caption begins with
    // "Resample"; what follows it is left open.
    EXPECT_EQ(proc->GetUndoCaptions(0).rfind("Resample", 0), 0u) << proc->GetUndoCaptions(0);
    proc->Undo();
    EXPECT_EQ(image->GetWidth(), 30);
}

TEST_F(PreviewDialogTest, NothingToShowReturnsFalse) {
    // A single pixel is too small to preview, so DoPreviews has to return without opening the
    // dialog.
    auto tiny = Picture(1, 1);
    auto proc = TRovodErProc::CreateFromBitmap(tiny.get());
    bool shown = false;
    // Drive would click OK and make the call return true. Together with the flag this separates a
    // dialog that never opened from one that was cancelled.
    EXPECT_FALSE(Run(*proc, {TPreviewEffect::peAll}, [&](TPreviewDialog& d) {
        shown = true;
        d.OkButton()->click();
    }));
    EXPECT_FALSE(shown);
    // No page asked for.
    auto image = Picture(10, 10);
    // Replaces the component bound to tiny; both pictures outlive proc, being held by variables of
    // the test.
    proc = TRovodErProc::CreateFromBitmap(image.get());
    EXPECT_FALSE(Run(*proc, TPreviewEffects{}, [&](TPreviewDialog& d) {
        shown = true;
        d.OkButton()->click();
    }));
    EXPECT_FALSE(shown);
    // No dialog installed.
    IESetPreviewDialog({});
    // Called directly, as there is no dialog to drive. SetUp installs it again for the next test.
    EXPECT_FALSE(proc->DoPreviews({TPreviewEffect::peAll}));
}

namespace {

// The controls of a page by their (English) labels.
template <typename Control> Control* Find(QWidget& Page, const char* Label) {
    // Looks the control up by its object name, which holds the English label, so the search works
    // whatever language the page shows.
    auto* c = Page.findChild<Control*>(QString::fromUtf8(Label));
    EXPECT_NE(c, nullptr) << Label;
    return c;
}

} // namespace

TEST_F(PreviewDialogTest, FourierPageClearsAZoneChosenOnTheShownSpectrum) {
    TSelection s;
    const bool ok = Run(s.proc, {TPreviewEffect::peFFT}, [&](TPreviewDialog& d) {
        ASSERT_EQ(d.PageCount(), 1);
        QWidget& page = *d.Page(0);
        // The spectrum of the 24 x 20 box is shown 128 wide, as a zone is chosen on it.
        Find<QCheckBox>(page, "Show the spectrum")->setChecked(true);
        // Neither the lock nor the preview button is used in this test: asking for Result works
        // out the current values at that moment.
        EXPECT_EQ(d.Result().GetWidth(), 128);
        EXPECT_EQ(d.Result().GetHeight(), 128);
        // The bounds count from 0, so the last column of 128 is 127.
        EXPECT_EQ(Find<QSpinBox>(page, "Right")->maximum(), 127);
        Find<QCheckBox>(page, "Show the spectrum")->setChecked(false);
        // A zone around the centre: the component's own operation on the box.
        for (const char* bound : {"Left", "Top"}) Find<QSpinBox>(page, bound)->setValue(60);
        // The bounds 60 to 68 lie around 64, the middle of the 128 wide spectrum.
        for (const char* bound : {"Right", "Bottom"}) Find<QSpinBox>(page, bound)->setValue(68);
        TIEBitmap expected(&d.Source());
        // The temporary component changes expected in place and is gone at the end of the
        // statement; the dialog has to arrive at the same pixels by way of its page.
        TRovodErProc::CreateFromBitmap(&expected)->FTClearZone(60, 60, 68, 68, true);
        EXPECT_TRUE(SamePixels(d.Result(), expected));
        // High and low pass keep different halves of the spectrum.
        auto* filter = Find<QComboBox>(page, "Filter");
        filter->setCurrentIndex(1);
        // A copy is needed, since the reference from Result would show the other filter after the
        // next line.
        TIEBitmap high(&d.Result());
        filter->setCurrentIndex(2);
        EXPECT_FALSE(SamePixels(d.Result(), high));
        EXPECT_FALSE(SamePixels(d.Result(), d.Source()));
        // Back to the zone choice before OK, so that the undo caption checked below is the one of
        // clearing a zone.
        filter->setCurrentIndex(0);
        d.OkButton()->click();
    });
    ASSERT_TRUE(ok);
    ASSERT_EQ(s.proc.GetUndoCount(), 1);
    EXPECT_EQ(s.proc.GetUndoCaptions(0), "FTClearZone");
}

namespace {

// Every text of the dialog with all its pages: title, labels, buttons, tabs, choices.
QStringList DialogTexts() {
    // Builds a new dialog on each call, so its texts are fetched in the language active at that
    // moment. It is never shown, yet the texts of all its pages are found. The same widgets come
    // in the same order each time, which lets the caller compare two lists entry by entry.
    auto picture = Picture(12, 10);
    TIEPreviewSetup setup;
    setup.Effects = {TPreviewEffect::peAll};
    setup.ShowResetButton = true;
    setup.Source = picture.get();
    TPreviewDialog dialog(setup);
    QStringList texts{dialog.windowTitle()};
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    return texts;
}

} // namespace

TEST_F(PreviewDialogTest, EveryTextComesFromTheLanguagesCatalogue) {
    const QString locale = QStringLiteral(GLIMMER_LOCALE_DIR);
    QStringList english;
    {
        // The inner scope ends the English override before a German or French one begins.
        platform::TGnuGettext gettext(locale);
        gettext.UseLanguage(QStringLiteral("en"));
        platform::TTranslationOverride use(gettext);
        english = DialogTexts();
    }
    // Protects the comparisons below from passing on a nearly empty list.
    ASSERT_GT(english.size(), 60);
    // Matches a letter of any script. Texts without one, such as plain numbers or signs, need no
    // translation and are passed over.
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    for (const QString& code : {QStringLiteral("de"), QStringLiteral("fr")}) {
        SCOPED_TRACE(code.toStdString());
        platform::TMoCatalog catalogue;
        ASSERT_TRUE(catalogue.LoadFromFile(locale + u'/' + code + QStringLiteral("/LC_MESSAGES/default.mo")));
        platform::TGnuGettext gettext(locale);
        gettext.UseLanguage(code);
        platform::TTranslationOverride use(gettext);
        const QStringList shown = DialogTexts();
        // An ASSERT, because the loop pairs the two lists by index.
        ASSERT_EQ(shown.size(), english.size());
        for (int i = 0; i < english.size(); ++i)
            if (letter.match(english[i]).hasMatch() && shown[i] == english[i]) {
                // An unchanged text passes if the catalogue itself gives the same word, as for one
                // spelled alike in both languages.
                EXPECT_EQ(catalogue.Lookup(english[i]), english[i]) << '"' << english[i].toStdString() << "\" is not translated";
            }
    }
}

namespace {

// A control of a page by its label, whatever its kind, read and set as a number.
double ControlValue(QWidget& Page, const char* Label) {
    // The kinds are tried in turn, and the first control with that name answers: a check box as 0
    // or 1, a combo box by its index. With no match the test is marked failed and -1e9 comes back,
    // a number no row of kKept expects.
    const QString name = QString::fromUtf8(Label);
    if (auto* s = Page.findChild<QSpinBox*>(name)) return s->value();
    if (auto* s = Page.findChild<QDoubleSpinBox*>(name)) return s->value();
    if (auto* c = Page.findChild<QCheckBox*>(name)) return c->isChecked() ? 1 : 0;
    if (auto* c = Page.findChild<QComboBox*>(name)) return c->currentIndex();
    ADD_FAILURE() << "no control " << Label;
    return -1e9;
}

void SetControl(QWidget& Page, const char* Label, double Value) {
    // The counterpart of ControlValue with the same order of kinds. Whole-number controls drop the
    // fraction, and Qt limits a spin box to its own range.
    const QString name = QString::fromUtf8(Label);
    if (auto* s = Page.findChild<QSpinBox*>(name)) s->setValue(int(Value));
    else if (auto* s = Page.findChild<QDoubleSpinBox*>(name)) s->setValue(Value);
    else if (auto* c = Page.findChild<QCheckBox*>(name)) c->setChecked(Value != 0);
    else if (auto* c = Page.findChild<QComboBox*>(name)) c->setCurrentIndex(int(Value));
    else ADD_FAILURE() << "no control " << Label;
}

// A value set on a page and the record's field that keeps it, by name and as text (no name: the
// record keeps nothing of it, so the next opening shows the page's own default again).
struct TKeptValue {
    // Value and Text can differ where the record stores in another form: a low threshold of 20 is
    // kept once per channel as "20,20,20".
    TPreviewEffect Effect;
    const char* Label;
    double Value;
    const char* Property;
    const char* Text;
};

// The rows of a page are set in this order and their texts compared only after all are set. That
// is why both lens rows expect "-2.5": the refraction of 2.5 gives the size and the concave box
// the sign. Every page of the dialog needs at least one row here, or the test below stops.
const TKeptValue kKept[] = {
    {TPreviewEffect::peContrast, "Contrast", 37, "CONTRAST_CONTRAST", "37"},
    {TPreviewEffect::peHSV, "Hue", -20, "HSV_H", "-20"},
    {TPreviewEffect::peHSV, "Saturation", 15, "HSV_S", "15"},
    {TPreviewEffect::peHSV, "Value", -7, "HSV_V", "-7"},
    {TPreviewEffect::peHSL, "Hue", 30, "HSL_H", "30"},
    {TPreviewEffect::peHSL, "Saturation", -12, "HSL_S", "-12"},
    {TPreviewEffect::peHSL, "Luminosity", 9, "HSL_L", "9"},
    {TPreviewEffect::peRGB, "Red", 40, "RGB_R", "40"},
    {TPreviewEffect::peRGB, "Green", -50, "RGB_G", "-50"},
    {TPreviewEffect::peRGB, "Blue", 60, "RGB_B", "60"},
    {TPreviewEffect::peUserFilt, "Value 0 2", -3, "USERFILTER_VALUES02", "-3"},
    {TPreviewEffect::peUserFilt, "Value 1 1", 5, "USERFILTER_VALUES11", "5"},
    {TPreviewEffect::peUserFilt, "Divisor", 7, "USERFILTER_DIVISOR", "7"},
    {TPreviewEffect::peEqualize, "Automatic", 1, "EQUALIZATION_EQUALIZEBUTTON", "1"},
    {TPreviewEffect::peEqualize, "Low threshold", 20, "EQUALIZATION_THRESHOLDDOWN", "20,20,20"},
    {TPreviewEffect::peEqualize, "High threshold", 200, "EQUALIZATION_THRESHOLDUP", "200,200,200"},
    {TPreviewEffect::peBumpMap, "Light X", 3, "BUMPMAP_LEFT", "3"},
    {TPreviewEffect::peBumpMap, "Light Y", 4, "BUMPMAP_TOP", "4"},
    {TPreviewEffect::peBumpMap, "Lamp width", 5, "BUMPMAP_WIDTH", "5"},
    {TPreviewEffect::peBumpMap, "Lamp height", 6, "BUMPMAP_HEIGHT", "6"},
    {TPreviewEffect::peBumpMap, "Original kept (%)", 30, "BUMPMAP_SRC", "30"},
    {TPreviewEffect::peLens, "Centre X", 2, "LENS_LEFT", "2"},
    {TPreviewEffect::peLens, "Centre Y", 3, "LENS_TOP", "3"},
    {TPreviewEffect::peLens, "Width", 10, "LENS_WIDTH", "10"},
    {TPreviewEffect::peLens, "Height", 11, "LENS_HEIGHT", "11"},
    {TPreviewEffect::peLens, "Refraction", 2.5, "LENS_REF", "-2.5"},
    {TPreviewEffect::peLens, "Concave", 1, "LENS_REF", "-2.5"},
    {TPreviewEffect::peWave, "Amplitude", 20, "WAVE_AMPLITUDE", "20"},
    {TPreviewEffect::peWave, "Wavelength", 30, "WAVE_WAVELENGTH", "30"},
    {TPreviewEffect::peWave, "Phase", 90, "WAVE_PHASE", "90"},
    {TPreviewEffect::peWave, "Reflective", 1, "WAVE_REFLECT", "1"},
    {TPreviewEffect::peMorph, "Filter", 2, "MORPH_FILTER", "2"},
    {TPreviewEffect::peMorph, "Window size", 3, "MORPH_WINSIZE", "3"},
    {TPreviewEffect::peRotate, "Angle", 12.5, "ROTATE_ANGLE", "12.5"},
    {TPreviewEffect::peRotate, "Antialias", 0, nullptr, nullptr},
    {TPreviewEffect::peFFT, "Left", 10, "FFT_LEFT", "10"},
    {TPreviewEffect::peFFT, "Top", 11, "FFT_TOP", "11"},
    {TPreviewEffect::peFFT, "Right", 20, "FFT_RIGHT", "20"},
    {TPreviewEffect::peFFT, "Bottom", 21, "FFT_BOTTOM", "21"},
    {TPreviewEffect::peFFT, "Greyscale", 0, "FFT_GRAYSCALE", "0"},
    {TPreviewEffect::peFFT, "Filter", 1, nullptr, nullptr},
    {TPreviewEffect::peGamma, "Gamma", 2.2, "GAMMACORRECTION_VALUE", "2.2"},
    {TPreviewEffect::peGamma, "Red", 0, nullptr, nullptr},
    {TPreviewEffect::peSharpen, "Intensity", 25, "SHARPEN_SHARPEN", "25"},
    {TPreviewEffect::peSharpen, "Neighbourhood", 6, "SHARPEN_SIZE", "6"},
    {TPreviewEffect::peResize, "Width (%)", 75, "RESIZE_PERCENT", "75"},
    {TPreviewEffect::peResize, "Height (%)", 80, nullptr, nullptr},
    {TPreviewEffect::peSoftShadow, "Radius", 7, "SHADOW_RADIUS", "7"},
    {TPreviewEffect::peSoftShadow, "Horizontal offset", 5, "SHADOW_OFFSET", "5"},
    {TPreviewEffect::peSoftShadow, "Vertical offset", -4, nullptr, nullptr},
};

// The rows of one page.
std::vector<const TKeptValue*> KeptOf(TPreviewEffect Effect) {
    // The pointers lead into the constant table and so stay valid for the whole run.
    std::vector<const TKeptValue*> rows;
    for (const TKeptValue& k : kKept)
        if (k.Effect == Effect) rows.push_back(&k);
    return rows;
}

} // namespace

TEST_F(PreviewDialogTest, OkKeepsThePageValuesForTheNextOpeningAndCancelDoesNot) {
    for (const previews::TPreviewPageEntry& entry : previews::PreviewPages()) {
        const std::vector<const TKeptValue*> rows = KeptOf(entry.Effect);
        ASSERT_FALSE(rows.empty()) << "a page without rows";
        // One component serves all openings of a page, since the record under test belongs to it;
        // the next page starts with fresh defaults.
        TSelection s;
        std::string title;
        std::vector<double> defaults;
        // Shows the page alone; Check looks at it, then Close ends the dialog.
        const auto open = [&](const std::function<void(QWidget&)>& Check, QPushButton* (TPreviewDialog::*Close)() const) {
            // Close is a pointer to the member that returns the OK or the Cancel button, so both
            // endings go through the same steps.
            return Run(s.proc, {entry.Effect}, [&](TPreviewDialog& d) {
                ASSERT_EQ(d.PageCount(), 1);
                title = d.Page(0)->Title().toStdString();
                Check(*d.Page(0));
                (d.*Close)()->click();
            });
        };
        const auto shows = [&](const std::vector<double>& Expected) {
            // Expected is copied into the returned check, which is called later; rows is only
            // referred to, as it lives until the end of the loop body.
            return [&rows, Expected](QWidget& Page) {
                for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ControlValue(Page, rows[i]->Label), Expected[i]) << rows[i]->Label;
            };
        };
        std::vector<double> kept;  // what the next opening shows: the value set, or the default
        EXPECT_TRUE(open(
            [&](QWidget& Page) {
                for (const TKeptValue* k : rows) {
                    // The default is read just before its own control is set. A row without a
                    // property then expects this default at the next opening, as with the
                    // antialias box of the rotation page, while the others expect the value they
                    // set.
                    defaults.push_back(ControlValue(Page, k->Label));
                    SetControl(Page, k->Label, k->Value);
                    kept.push_back(k->Property != nullptr ? k->Value : defaults.back());
                }
            },
            &TPreviewDialog::OkButton));
        SCOPED_TRACE(title);
        // A reference to the live record, so it follows the later openings; afterOk below is the
        // copy that stands still.
        const TIPDialogParams& params = s.proc.IPDialogParams();
        for (const TKeptValue* k : rows)
            if (k->Property != nullptr) EXPECT_EQ(params.GetProperty(k->Property), k->Text) << k->Label;
        // Cancel: the changes go, the record and the next opening are as OK left them.
        const TIPDialogParams afterOk = params;
        EXPECT_FALSE(open(
            [&](QWidget& Page) {
                shows(kept)(Page);
                // Puts the defaults back before cancelling. A Cancel that stored the page would
                // therefore alter the record and be noticed by the comparison below.
                for (size_t i = 0; i < rows.size(); ++i) SetControl(Page, rows[i]->Label, defaults[i]);
            },
            &TPreviewDialog::CancelButton));
        TIPDialogParams sized = afterOk;
        // Takes over the current window size, so that all other fields must be equal for the
        // comparison to hold.
        sized.DialogWidth = params.DialogWidth, sized.DialogHeight = params.DialogHeight;  // kept on Cancel too
        EXPECT_TRUE(params == sized);
        // Opened a third time, because the second opening left other values in the controls before
        // it was cancelled.
        EXPECT_FALSE(open(shows(kept), &TPreviewDialog::CancelButton));
        // The record saved and loaded into another component opens the page the same way.
        platform::TMemoryStream stream;
        params.SaveToStream(stream);
        TSelection other;
        // Saving leaves the position at the end of the stream, and loading starts from the current
        // position.
        stream.Seek(0, platform::TSeekOrigin::soBeginning);
        other.proc.IPDialogParams().LoadFromStream(stream);
        // Uses Run directly, since the open helper is tied to the first component.
        EXPECT_FALSE(Run(other.proc, {entry.Effect}, [&](TPreviewDialog& d) {
            shows(kept)(*d.Page(0));
            d.CancelButton()->click();
        }));
    }
}

TEST_F(PreviewDialogTest, OkWithoutChangesLeavesTheRecordAsItWas) {
    // The record's defaults, a stored Fourier selection, and places on the picture left to the
    // pages: every page gives back exactly what it was given.
    TSelection s;
    // A reference to the component's own record: the settings below are what the pages start from,
    // and after OK it shows what they wrote back.
    TIPDialogParams& params = s.proc.IPDialogParams();
    params.SetFFT_Left(60), params.SetFFT_Top(61), params.SetFFT_Right(70), params.SetFFT_Bottom(71);
    params.FFT_Selection = {1, 2, 3, 4};
    // A negative refraction has to be split into a size of 3.25 and the concave box, then joined
    // again without loss.
    params.LENS_Ref = -3.25;
    // Makes the filter kernel differ from all presets, so the page must leave its preset name
    // empty and still give the kernel back.
    params.SetProperty("USERFILTER_VALUES12", "-9");
    const TIPDialogParams before = params;
    QString preset;
    ASSERT_TRUE(Run(s.proc, {TPreviewEffect::peAll}, [&](TPreviewDialog& d) {
        // All pages are in the dialog at once, so the user filter is found by its title,
        // translated the same way as the page's own.
        for (int i = 0; i < d.PageCount(); ++i)
            if (d.Page(i)->Title() == previews::Tr("User filter")) preset = Find<QComboBox>(*d.Page(i), "Preset")->currentText();
        d.OkButton()->click();
    }));
    EXPECT_TRUE(preset.isEmpty()) << "a kernel of no preset is named " << preset.toStdString();
    // As with Cancel, only the window size may differ from the copy taken before.
    TIPDialogParams sized = before;
    sized.DialogWidth = params.DialogWidth, sized.DialogHeight = params.DialogHeight;
    EXPECT_TRUE(params == sized);
    // The comparison above tells only that something differs; these name the fields in which a
    // page might put its own choice in place of the stored value.
    for (const char* name : {"LENS_REF", "FFT_LEFT", "BUMPMAP_AUTO", "LENS_AUTO", "USERFILTER_VALUES12"})
        EXPECT_EQ(params.GetProperty(name), before.GetProperty(name)) << name;
    EXPECT_EQ(params.FFT_Selection.size(), 4u);
}
