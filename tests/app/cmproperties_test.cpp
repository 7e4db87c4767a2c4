// Option objects saving and loading their properties through the settings store.
#include "app/framework/cmproperties.h"

#include "Common/xmlini.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The order matters: AddEnum pairs its names with these values by position, so fitFill, value 2,
// is saved under the third name.
enum class TFit { fitNone, fitShrink, fitFill };

// A published object that is no option object: saved with its own table.
struct TJpegOptions : common::TPublished {
    int Quality = 90;
    bool Progressive = false;
    // The table is built on the first call and shared by every object of the type. It holds member
    // pointers, not values, so one table serves them all.
    const common::TPropertyTable& Properties() const override {
        static const common::TPropertyTable table = common::TPropertyTable::Of<TJpegOptions>()
                                                        .Add("Quality", &TJpegOptions::Quality)
                                                        .Add("Progressive", &TJpegOptions::Progressive);
        return table;
    }
};

// A nested option object whose own saving adds a step.
struct TNameOptions : app::TCustomProperties {
    QString Template = QStringLiteral("img_???");
    // Counts the calls of the override below. It is not in the table and so is never saved.
    int Saves = 0;
    // The count rises only if the outer object saves this one through its virtual SaveToIni;
    // walking the nested table directly would bypass it. The base call does the actual writing.
    void SaveToIni(common::IXMLIni& Ini) override {
        ++Saves;
        TCustomProperties::SaveToIni(Ini);
    }
    const common::TPropertyTable& Properties() const override {
        static const common::TPropertyTable table =
            common::TPropertyTable::Of<TNameOptions>().Add("Template", &TNameOptions::Template);
        return table;
    }
};

// Has one property of each kind the table supports, including both sorts of nested object. The
// defaults are mostly neither zero nor empty, so a value that loading failed to touch can be
// recognised.
struct TResizeOptions : app::TCustomProperties {
    QString Caption = QStringLiteral("default caption");
    int Width = 640;
    double Scale = 1.5;
    bool KeepDate = true;
    TFit Fit = TFit::fitShrink;
    // Bit 0 and bit 2 are set, which by the names given to AddSet means rfCopyExif and rfSharpen.
    unsigned Flags = 0b101;
    TJpegOptions Jpeg;
    TNameOptions Names;
    int NotPublished = 7;  // not in the table
    // The names for the enum and the set are matched by position. Inserting one in the middle
    // would change the meaning of every later value, and the saved text would then load as
    // something else.
    const common::TPropertyTable& Properties() const override {
        static const common::TPropertyTable table = common::TPropertyTable::Of<TResizeOptions>()
                                                        .Add("Caption", &TResizeOptions::Caption)
                                                        .Add("Width", &TResizeOptions::Width)
                                                        .Add("Scale", &TResizeOptions::Scale)
                                                        .Add("KeepDate", &TResizeOptions::KeepDate)
                                                        .AddEnum("Fit", &TResizeOptions::Fit,
                                                                 {"fitNone", "fitShrink", "fitFill"})
                                                        .AddSet("Flags", &TResizeOptions::Flags,
                                                                {"rfCopyExif", "rfRotate", "rfSharpen"})
                                                        .AddObject("Jpeg", &TResizeOptions::Jpeg)
                                                        .AddObject("Names", &TResizeOptions::Names);
        return table;
    }
};

// Has a field but an empty table, so the field must neither reach the store nor be changed by
// loading.
struct TNoList : app::TCustomProperties {
    QString Password = QStringLiteral("secret");
    const common::TPropertyTable& Properties() const override {
        static const common::TPropertyTable table = common::TPropertyTable::Of<TNoList>();
        return table;
    }
};

class CustomProperties : public ::testing::Test {
protected:
    // Each test starts with Options\Resize as the current key, which is where SaveToIni and
    // LoadFromIni work.
    CustomProperties() { ini.OpenKey(QStringLiteral("Options\\Resize"), true); }
    // Reads a value under any key and then returns to the key that was current, so checks do not
    // disturb each other. The two markers tell a missing value from a missing key.
    QString Value(const QString& path, const QString& name) {
        const int32_t mark = ini.GetBookmark();
        // Opening with false does not create the key, so looking for something absent adds nothing
        // to the store.
        const QString v = ini.OpenKey(path, false) ? ini.ReadString(name, QStringLiteral("(absent)"))
                                                   : QStringLiteral("(no key)");
        ini.SetBookmark(mark);
        return v;
    }
    common::TXMLIni ini{QString()};
};

TEST_F(CustomProperties, EveryKindIsWrittenAsTextAndReadBack) {
    TResizeOptions saved;
    // These values differ from the defaults, so finding them again in a new object proves they
    // went through the store.
    saved.Width = 1024;
    saved.Scale = 0.25;
    saved.KeepDate = false;
    saved.Fit = TFit::fitFill;
    saved.Flags = 0b110;
    saved.Jpeg.Quality = 75;
    saved.Names.Template = QStringLiteral("trip_??");
    saved.NotPublished = 99;
    saved.SaveToIni(ini);
    // The same key is current afterwards, not a sub-key of a nested object.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Width"), {}), QStringLiteral("1024"));
    EXPECT_EQ(saved.Names.Saves, 1);    // the nested object's own saving ran

    const QString key = QStringLiteral("Options\\Resize");
    // The path is added to Options\Resize. A nested object is stored in a sub-key named after its
    // property, so the JPEG quality is found under Options\Resize\Jpeg.
    const struct {
        const char* path;
        const char* name;
        const char* text;
    } expected[] = {
        {"", "Caption", "default caption"}, {"", "Width", "1024"},        {"", "Scale", "0.25"},
        {"", "KeepDate", "False"},          {"", "Fit", "fitFill"},       {"", "Flags", "rfRotate,rfSharpen"},
        {"\\Jpeg", "Quality", "75"},        {"\\Jpeg", "Progressive", "False"},
        {"\\Names", "Template", "trip_??"}, {"", "NotPublished", "(absent)"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Value(key + QLatin1String(e.path), QLatin1String(e.name)), QLatin1String(e.text));
    }

    TResizeOptions loaded;
    loaded.LoadFromIni(ini);
    // Loading also visits the sub-keys and has to return to the starting key, as saving does.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Width"), {}), QStringLiteral("1024"));
    EXPECT_EQ(loaded.Width, 1024);
    EXPECT_EQ(loaded.Scale, 0.25);
    EXPECT_FALSE(loaded.KeepDate);
    EXPECT_EQ(loaded.Fit, TFit::fitFill);
    // The set 0b110 was written as "rfRotate,rfSharpen", and the names turn back into bits 1 and
    // 2.
    EXPECT_EQ(loaded.Flags, 0b110u);
    EXPECT_EQ(loaded.Jpeg.Quality, 75);
    EXPECT_EQ(loaded.Names.Template, QStringLiteral("trip_??"));
    // The saved object held 99, but the property is not in the table, so the new object keeps its
    // own 7.
    EXPECT_EQ(loaded.NotPublished, 7);
}

TEST_F(CustomProperties, EmptyStringsAndSetsUseMarkersThatReadBackInAnyCase) {
    TResizeOptions saved;
    saved.Caption.clear();
    saved.Flags = 0;
    saved.SaveToIni(ini);
    // An empty string needs a marker because a missing value leaves the default in place. Without
    // it, a cleared caption would come back as "default caption".
    EXPECT_EQ(ini.ReadString(QStringLiteral("Caption"), {}), QStringLiteral("<#0>"));
    // An empty set is marked for the same reason: with no text to read, Flags would stay at 0b101.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Flags"), {}), QStringLiteral("<empty>"));

    TResizeOptions loaded;  // its constructor gives other values
    loaded.LoadFromIni(ini);
    EXPECT_EQ(loaded.Caption, QString());
    EXPECT_EQ(loaded.Flags, 0u);

    ini.WriteString(QStringLiteral("Flags"), QStringLiteral("<EMPTY>"));
    ini.WriteString(QStringLiteral("Caption"), QStringLiteral("<#0>"));
    TResizeOptions upper;
    upper.LoadFromIni(ini);
    EXPECT_EQ(upper.Flags, 0u);
    EXPECT_EQ(upper.Caption, QString());
}

TEST_F(CustomProperties, MissingOrUnreadableValuesLeaveTheDefaults) {
    ini.WriteString(QStringLiteral("Width"), QStringLiteral("wide"));
    ini.WriteString(QStringLiteral("Fit"), QStringLiteral("fitSideways"));
    // One unknown name rejects the whole set. Taking only the known part would give 0b001, but the
    // default 0b101 stays.
    ini.WriteString(QStringLiteral("Flags"), QStringLiteral("rfCopyExif,rfUnknown"));
    ini.WriteString(QStringLiteral("Scale"), QStringLiteral("2,5"));
    TResizeOptions loaded;
    loaded.LoadFromIni(ini);  // no sub-keys for the nested objects either
    EXPECT_EQ(loaded.Width, 640);
    EXPECT_EQ(loaded.Fit, TFit::fitShrink);
    EXPECT_EQ(loaded.Flags, 0b101u);
    EXPECT_EQ(loaded.Scale, 2.5);  // read back with either decimal separator
    EXPECT_EQ(loaded.Caption, QStringLiteral("default caption"));
    EXPECT_EQ(loaded.Jpeg.Quality, 90);
    EXPECT_EQ(loaded.Names.Template, QStringLiteral("img_???"));
}

TEST_F(CustomProperties, AnObjectWithoutPropertiesSavesAndLoadsNothing) {
    TNoList options;
    options.SaveToIni(ini);
    // Saving an empty table must not leave an empty section behind.
    EXPECT_EQ(ini.SectionCount(), 0);
    // Cleared so that a load that brought back any text would show.
    options.Password.clear();
    options.LoadFromIni(ini);
    EXPECT_EQ(options.Password, QString());
}

TEST_F(CustomProperties, WithoutAnOpenKeyTheStoreRaises) {
    // Undoes the OpenKey of the fixture's constructor, leaving the store without a current key.
    ini.SetKeyNode(nullptr);
    TResizeOptions options;
    // Saving without a key raises an exception, so the options are not lost silently.
    EXPECT_THROW(options.SaveToIni(ini), common::IniException);
}

TEST(CustomPropertiesDestination, GetsATrailingDelimiter) {
    TNoList options;
    options.SetDestination(QStringLiteral("/home/me/out"));
    EXPECT_EQ(options.Destination(), QStringLiteral("/home/me/out/"));
    // A path that already ends in the delimiter is taken as it is, not given a second one.
    options.SetDestination(QStringLiteral("/home/me/out/"));
    EXPECT_EQ(options.Destination(), QStringLiteral("/home/me/out/"));
}

} // namespace
