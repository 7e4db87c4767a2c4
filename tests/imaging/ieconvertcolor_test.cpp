/*
 * Checks the default row converter between pixel layouts, first by plain formulas and then through
 * ICC profiles. One helper converts a single pixel into a marked buffer, so the tables can state
 * exact output bytes, including output that must stay untouched. Rows are also converted inside
 * their own buffer. Colour management depends on a global switch, which the fixture turns off
 * after each test, and on the profiles in the parameters passed along.
 */
#include "imaging/io/ieconvertcolor.h"

#include "cmykformula.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace imaging;
using CS = TIEColorSpace;
using Bytes = std::vector<uint8_t>;

namespace {

// Converts one pixel. The output starts as 0xAA, so a layout pair that writes nothing is told
// apart from one that writes zeros.
Bytes Convert(const Bytes& In, CS From, CS To, size_t OutSize, TIOParamsVals* Params = nullptr) {
    Bytes out(OutSize, 0xAA);
    IEDefaultConvertColor(In.data(), From, out.data(), To, 1, Params);
    return out;
}

Bytes BGROf(TRGB c) { return {c.b, c.g, c.r}; }

// Settings changed by a test, restored afterwards.
class ConvertColorTest : public ::testing::Test {
protected:
    // The settings object is global and outlives the fixture; left on, the switch would change the
    // results of later tests. TearDown also runs after a failed assertion.
    void TearDown() override { GlobalSettingsInstance()->EnableCMS = false; }
    TCMYKFormulaScope fFormula;  // CMYK pixels by the formulas, stated exactly below
};

} // namespace

TEST_F(ConvertColorTest, IsTheLibraryDefault) {
    EXPECT_EQ(GlobalSettingsInstance()->ConvertColorFunction, &IEDefaultConvertColor);
}

TEST_F(ConvertColorTest, EachLayoutPairWithoutProfiles) {
    // Expected pixels for YCbCr, Lab and CMYK6 come from the library's own pixel functions, so
    // these cases check the choice of formula and the byte order, not the formula itself.
    TRGB fromYCbCr, fromLab;
    IEYCbCrToRGB(fromYCbCr, 100, 90, 200);
    const TCIELab lab = IERGBToCIELab(TRGB{30, 120, 220});
    fromLab = IECIELabToRGB(lab);
    TRGB fromCMYK6;
    // CMYK6 stores ink amounts directly while the pixel formula takes them inverted, hence 255
    // minus each of the first four bytes. The fifth and sixth inks, 9 and 9 in the table, do not
    // enter the result.
    IECMYKToRGBPixel(TCMYK{255 - 10, 255 - 200, 255 - 30, 255 - 40}, fromCMYK6);
    struct Case {
        const char* name;
        CS from, to;
        Bytes in, out;
    };
    // Some numbers traced: for grey, (4200 + 7100 + 400) / 100 = 117. For CMYK from red 200, green
    // 100, blue 50, the largest channel 200 becomes the last byte and the others are scaled
    // against it: 200 * 255 / 200 = 255, 100 * 255 / 200 = 127, 50 * 255 / 200 = 63. RGB48 keeps
    // 0xA1, 0xB2, 0xC3, the second byte of each pair, and the _SE layout the first.
    const Case cases[] = {
        {"RGB swapped", CS::iecmsRGB, CS::iecmsBGR, {1, 2, 3}, {3, 2, 1}},
        {"BGR copied", CS::iecmsBGR, CS::iecmsBGR, {1, 2, 3}, {1, 2, 3}},
        {"grey spread", CS::iecmsGray8, CS::iecmsBGR, {77}, {77, 77, 77}},
        {"RGB48 high bytes", CS::iecmsRGB48, CS::iecmsBGR, {0x11, 0xA1, 0x22, 0xB2, 0x33, 0xC3}, {0xC3, 0xB2, 0xA1}},
        {"RGB48 swapped", CS::iecmsRGB48_SE, CS::iecmsBGR, {0xA1, 0x11, 0xB2, 0x22, 0xC3, 0x33}, {0xC3, 0xB2, 0xA1}},
        {"CMYK", CS::iecmsCMYK, CS::iecmsBGR, {255, 0, 0, 255}, {0, 0, 255}},  // magenta and yellow: red
        {"CMYK6 inks not inverted", CS::iecmsCMYK6, CS::iecmsBGR, {10, 200, 30, 40, 9, 9}, BGROf(fromCMYK6)},
        {"YCbCr", CS::iecmsYCBCR, CS::iecmsBGR, {100, 90, 200}, BGROf(fromYCbCr)},
        {"Lab", CS::iecmsCIELab, CS::iecmsBGR, {lab.l, uint8_t(lab.a), uint8_t(lab.b)}, BGROf(fromLab)},
        {"grey by weights", CS::iecmsBGR, CS::iecmsGray8, {50, 100, 200}, {(200 * 21 + 100 * 71 + 50 * 8) / 100}},
        {"to CMYK", CS::iecmsBGR, CS::iecmsCMYK, {50, 100, 200}, {255, 127, 63, 200}},
        {"to Lab", CS::iecmsBGR, CS::iecmsCIELab, {30, 120, 220}, {lab.l, uint8_t(lab.a), uint8_t(lab.b)}},
        // pairs the converter does not know leave the output as it was
        {"grey to CMYK", CS::iecmsGray8, CS::iecmsCMYK, {9}, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"CMYK to RGB", CS::iecmsCMYK, CS::iecmsRGB, {1, 2, 3, 4}, {0xAA, 0xAA, 0xAA}},
    };
    // The output buffer is sized from the expected bytes, so a new case needs the full pixel size
    // of its target layout.
    for (const Case& c : cases) EXPECT_EQ(Convert(c.in, c.from, c.to, c.out.size()), c.out) << c.name;
}

TEST_F(ConvertColorTest, RowsConvertInPlace) {
    // Growing layouts run backwards so that a row converted in its own buffer is read before written.
    Bytes grey = {10, 20, 30, 0, 0, 0, 0, 0, 0};
    // Run forwards, the first pixel would write bytes 0 to 2 and destroy the greys 20 and 30
    // before they were read.
    IEDefaultConvertColor(grey.data(), CS::iecmsGray8, grey.data(), CS::iecmsBGR, 3, nullptr);
    EXPECT_EQ(grey, (Bytes{10, 10, 10, 20, 20, 20, 30, 30, 30}));

    // Three pixels of three bytes, black, white and red, plus three spare bytes, as the CMYK row
    // needs twelve. Black has a largest channel of 0, nothing to scale by, and gives 255, 255,
    // 255, 0.
    Bytes bgr = {0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0};
    IEDefaultConvertColor(bgr.data(), CS::iecmsBGR, bgr.data(), CS::iecmsCMYK, 3, nullptr);
    EXPECT_EQ(bgr, (Bytes{255, 255, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255}));

    // A shrinking layout: eight bytes in, six out. The last two bytes are leftovers of the input,
    // so only the first six are compared.
    Bytes cmyk = {255, 255, 255, 255, 0, 0, 0, 0};
    IEDefaultConvertColor(cmyk.data(), CS::iecmsCMYK, cmyk.data(), CS::iecmsBGR, 2, nullptr);
    EXPECT_EQ(Bytes(cmyk.begin(), cmyk.begin() + 6), (Bytes{255, 255, 255, 0, 0, 0}));
}

TEST_F(ConvertColorTest, ProfilesWhenColourManagementIsOn) {
    // A colour of a wide-gamut file has other sRGB values; without the profiles the bytes are only
    // swapped.
    const Bytes wideGreen = {100, 180, 60};  // red, green, blue
    const Bytes plain = {60, 180, 100};      // blue, green, red
    TIOParamsVals params;
    params.InputICCProfile()->Assign_AdobeRGB1998();

    // The profile is already set here, which shows that the switch alone decides; the same call is
    // repeated once it is on.
    EXPECT_EQ(Convert(wideGreen, CS::iecmsRGB, CS::iecmsBGR, 3, &params), plain) << "EnableCMS is off";
    GlobalSettingsInstance()->EnableCMS = true;
    const Bytes managed = Convert(wideGreen, CS::iecmsRGB, CS::iecmsBGR, 3, &params);
    // The table below relies on this difference: with equal results, its managed and unmanaged
    // cases could not be told apart.
    EXPECT_NE(managed, plain);
    // Green is the middle byte in both RGB and BGR, so index 1 compares like with like.
    EXPECT_GT(managed[1], plain[1]) << "the same green numbers mean a stronger green in the wide space";

    struct Case {
        const char* name;
        std::function<void(TIOParamsVals&)> setup;
        bool managed;
    };
    // Each setup changes one thing in a working configuration with an Adobe RGB input profile; the
    // first changes nothing. A null setup means that no parameters are passed at all.
    const Case cases[] = {
        {"input profile", [](TIOParamsVals&) {}, true},
        {"no parameters", nullptr, false},
        {"profile already applied", [](TIOParamsVals& p) { p.InputICCProfile()->FreeTransform(); }, false},
        {"profile of other pixels", [](TIOParamsVals& p) { p.InputICCProfile()->Assign_CMYKProfile(); }, false},
        {"no output profile", [](TIOParamsVals& p) { p.OutputICCProfile()->Clear(); }, false},
        {"default profile for a file without one",
         [](TIOParamsVals& p) {
             // The input profile has to go first, since it takes precedence over the default. The
             // default is then the same Adobe RGB, so the bytes must equal the managed ones.
             p.FreeInputICCProfile();
             p.DefaultICCProfile()->Assign_AdobeRGB1998();
         },
         true},
        {"the file's own profile first",
         [](TIOParamsVals& p) { p.DefaultICCProfile()->Assign_CMYKProfile(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh parameters for each case keep a cleared or replaced profile from reaching the next
        // one.
        TIOParamsVals p;
        p.InputICCProfile()->Assign_AdobeRGB1998();
        if (c.setup) c.setup(p);
        EXPECT_EQ(Convert(wideGreen, CS::iecmsRGB, CS::iecmsBGR, 3, c.setup ? &p : nullptr), c.managed ? managed : plain);
    }
}
