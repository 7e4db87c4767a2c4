/*
 * Checks how text reaches typed properties, first through property tables directly and then
 * through a list of command keys. TOptions owns the values and publishes them by name. TResizeKeys
 * maps typed keys to those names, so a command line is cut into parameters, DoBeforeApply sees
 * them, and each value is converted and written into the owner. The same key list also yields the
 * HTML help, the text help and the list of current options. A key list holds a pointer to its
 * owner, so the tests declare the options object first.
 */
#include "common/qtprinters.h"

#include "Common/cmdkeys.h"
#include "Common/cmdparser.h"
#include "Common/properties.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

using namespace common;

namespace {

// The order must match the name list given to AddEnum in TOptions, because a number is taken as an
// index: 1 becomes fitWidth, and 3 is refused as past the end.
enum class TFit { fitNone, fitWidth, fitHeight };

struct TJpegOptions : TPublished {
    int Quality = 80;
    bool Progressive = false;
    const TPropertyTable& Properties() const override {
        // The table is built on the first call and shared by all instances. That works because it
        // holds member pointers, not addresses inside one object.
        static const TPropertyTable table = TPropertyTable::Of<TJpegOptions>()
                                                .Add("Quality", &TJpegOptions::Quality)
                                                .Add("Progressive", &TJpegOptions::Progressive);
        return table;
    }
};

// The owner that the keys write to, with one property for each kind of conversion under test:
// bool, a narrow integer, float, text, enum, set and nested object.
struct TOptions : TPublished {
    bool NoGUI = false;
    bool Recurse = false;
    int16_t Small = 0;
    double Scale = 1;
    QString Source, Dest, OptionFile;
    TFit Fit = TFit::fitNone;
    // A bit mask in the order of the AddSet names: chRed is bit 0, chGreen bit 1 and chBlue bit 2,
    // so red with blue is 0b101.
    uint32_t Channels = 0;
    TJpegOptions Jpeg;
    // Left null on purpose, so that a path such as Missing.Quality names a published property with
    // no object behind it.
    std::unique_ptr<TJpegOptions> Missing;
    const TPropertyTable& Properties() const override {
        static const TPropertyTable table = TPropertyTable::Of<TOptions>()
                                                .Add("NoGUI", &TOptions::NoGUI)
                                                .Add("Recurse", &TOptions::Recurse)
                                                .Add("Small", &TOptions::Small)
                                                .Add("Scale", &TOptions::Scale)
                                                .Add("Source", &TOptions::Source)
                                                .Add("Dest", &TOptions::Dest)
                                                .Add("OptionFile", &TOptions::OptionFile)
                                                .AddEnum("Fit", &TOptions::Fit, {"fitNone", "fitWidth", "fitHeight"})
                                                .AddSet("Channels", &TOptions::Channels, {"chRed", "chGreen", "chBlue"})
                                                .AddObject("Jpeg", &TOptions::Jpeg)
                                                .AddObject("Missing", &TOptions::Missing);
        return table;
    }
};

struct TWideOptions : TOptions {
    uint64_t Bytes = 0;
    const TPropertyTable& Properties() const override {
        // The base table is named with TOptions:: because a plain Properties() would call this
        // same function again while its static is still being built.
        static const TPropertyTable table =
            TPropertyTable::Of<TWideOptions>().Inherit(TOptions::Properties()).Add("Bytes", &TWideOptions::Bytes);
        return table;
    }
};

// The key list of an imaginary resize tool.
class TResizeKeys : public TCommandKeys {
public:
    // The order of the Add calls matters: it gives the indexes that the tests pass to GetCommands
    // (Jpeg.Quality is 2, Recurse 3, Scale 4) and the order of the lines in the help.
    explicit TResizeKeys(TOptions* owner) : TCommandKeys(owner) {
        // A format ties a stored value to a display text, a typed word and an optional
        // description. Typing "high" stores 95. With no description, the help repeats the typed
        // word, as in "high - high".
        auto quality = std::make_shared<TPropertyFormat>();
        quality->Add(50, QStringLiteral("Low"), QStringLiteral("low"), QStringLiteral("Small files"));
        quality->Add(95, QStringLiteral("High"), QStringLiteral("high"));
        auto fit = std::make_shared<TPropertyFormat>();
        fit->Add(QStringLiteral("fitWidth"), QStringLiteral("Width"), QStringLiteral("w"));
        fit->Add(QStringLiteral("fitHeight"), QStringLiteral("Height"), QStringLiteral("h"));
        auto channels = std::make_shared<TPropertyFormat>();
        channels->Add(QStringLiteral("chRed"), QStringLiteral("Red"), QStringLiteral("r"));
        channels->Add(QStringLiteral("chGreen"), QStringLiteral("Green"), QStringLiteral("g"));
        // %1 and %2 stand for the first and second argument without a key. An invisible key is
        // left out of the help but still takes its value, and GetOptions still lists it.
        Add(QStringLiteral("Source"), QStringLiteral("%1"), QStringLiteral("Source folder"))->Visible = false;
        Add(QStringLiteral("Dest"), QStringLiteral("%2"), QStringLiteral("Destination folder"))->Visible = false;
        Add(QStringLiteral("Jpeg.Quality"), QStringLiteral("q"), QStringLiteral("JPEG {b}quality{/b} & size"), quality);
        // The leading dash in the key marks a switch, which takes no value from the next word. A
        // key without it, such as q, does take one.
        Add(QStringLiteral("Recurse"), QStringLiteral("-r"), QStringLiteral("Include sub-folders"))->Comment =
            QStringLiteral("Slow on large trees");
        // What is typed is just -scale; the rest of the key is a placeholder for the help. It is
        // written as HTML entities, which the text help turns back into angle brackets.
        Add(QStringLiteral("Scale"), QStringLiteral("scale &lt;factor&gt;"), QStringLiteral("Scale by &lt;factor&gt;"));
        Add(QStringLiteral("Fit"), QStringLiteral("fit"), QStringLiteral("Fit to"), fit);
        Add(QStringLiteral("Channels"), QStringLiteral("ch"), QStringLiteral("Channels"), channels);
        Add(QStringLiteral("Small"), QStringLiteral("small"), QStringLiteral("A small number"))->Visible = false;
        Add(QStringLiteral("Missing.Quality"), QStringLiteral("mq"), QStringLiteral("Nowhere"))->Visible = false;
        Add(QStringLiteral("OptionFile"), QStringLiteral("OptionFile"), QStringLiteral("Options from a file"))->Visible =
            false;
        Add(QStringLiteral("NoGUI"), QStringLiteral("-nogui"), QStringLiteral("No window"))->Visible = false;
    }
    std::vector<QString> applied;  // what DoBeforeApply saw, in order

protected:
    // Takes a copy of the parameters as they stand before they are applied, joined by bars so that
    // an empty line still shows as two bars together.
    void DoBeforeApply() override { applied.push_back(Params().join(QLatin1Char('|'))); }
};

// Keeps a test's default locale from leaking into others.
struct LocaleScope {
    // The member saved is initialised before this body runs, so it already holds the previous
    // default when the new one is set.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
    // A default-constructed QLocale takes on the current default locale, which is why this needs
    // no initialiser.
    QLocale saved;
};

} // namespace

TEST(PropertyTable, ConvertsValuesLikeAVariantAssignment) {
    struct Case { const char* property; QVariant in; const char* text; };  // text nullptr: rejected
    // Property names and enum names match in any case. "$10" is hexadecimal, 16. Halves round to
    // the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 40000 is refused because int16_t ends at
    // 32767. The number 2 for Channels is a mask, so bit 1 gives chGreen.
    const Case cases[] = {
        {"recurse", QStringLiteral("TRUE"), "True"}, {"Recurse", 0, "False"}, {"Recurse", QStringLiteral("yes"), nullptr},
        {"Small", QStringLiteral("$10"), "16"}, {"Small", 2.5, "2"}, {"Small", 3.5, "4"},
        {"Small", QStringLiteral("40000"), nullptr}, {"Small", QStringLiteral("1.5"), nullptr}, {"Small", QStringLiteral(""), nullptr},
        {"Scale", QStringLiteral("0,25"), "0.25"}, {"Scale", 3, "3"}, {"Scale", QStringLiteral("wide"), nullptr},
        {"Dest", 12, "12"}, {"Dest", true, "True"},
        {"Fit", QStringLiteral("FITHEIGHT"), "fitHeight"}, {"Fit", 1, "fitWidth"}, {"Fit", 3, nullptr},
        {"Fit", QStringLiteral("fitDepth"), nullptr},
        {"Channels", QStringLiteral("[chRed, chBlue]"), "chRed,chBlue"}, {"Channels", QStringLiteral(""), ""},
        {"Channels", 2u, "chGreen"}, {"Channels", QStringLiteral("chRed,chPink"), nullptr},
        {"Jpeg", QStringLiteral("x"), nullptr}, {"Nothing", 1, nullptr},
    };
    for (const Case& c : cases) {
        // A new object for each case, so a value left by one case can't make the next one pass.
        TOptions o;
        const QString name = QString::fromUtf8(c.property);
        if (!c.text) {
            EXPECT_THROW(SetPropValue(o, name, c.in), EPropertyError) << c.property << " " << c.in.toString().toStdString();
            continue;
        }
        SetPropValue(o, name, c.in);
        EXPECT_EQ(GetPropText(o, *o.Properties().Find(name)), QString::fromUtf8(c.text)) << c.property;
    }
    TWideOptions wide;  // a derived class keeps its base's properties
    // This is the largest signed 64-bit value, 2^63 - 1, which a detour through a double would not
    // keep exactly.
    SetPropValue(wide, QStringLiteral("bytes"), QStringLiteral("9223372036854775807"));
    SetPropValue(wide, QStringLiteral("Fit"), QStringLiteral("fitHeight"));
    EXPECT_EQ(wide.Bytes, uint64_t(INT64_MAX));
    EXPECT_EQ(wide.Fit, TFit::fitHeight);
    // A negative number is refused instead of wrapping round to a huge unsigned one.
    EXPECT_THROW(SetPropValue(wide, QStringLiteral("Bytes"), -1), EPropertyError);

    TOptions o;
    TJpegOptions* jpeg = static_cast<TJpegOptions*>(o.Properties().Find(QStringLiteral("jpeg"))->Object(o));
    // Comparing addresses shows that Object gives the member inside o and not a copy, so writes
    // through it reach the owner.
    EXPECT_EQ(jpeg, &o.Jpeg);
    EXPECT_EQ(o.Properties().Find(QStringLiteral("Missing"))->Object(o), nullptr);
}

TEST(CommandKeys, AppliesACommandLineToTheOwner) {
    TOptions o;
    TResizeKeys keys(&o);
    // The first word is the program and is skipped. The quotes keep the path with a space as one
    // argument. In the set, "r" is a typed word from the format, while chBlue has no entry there
    // and is matched by its property name.
    EXPECT_TRUE(keys.ProcessCommandLine(QStringLiteral(
        "/usr/bin/resize \"/home/me/My Pictures\" /tmp/out -q high -r -scale 2.5 -fit w -ch \"[r, chBlue, x]\" -nogui")));
    EXPECT_EQ(o.Source, QStringLiteral("/home/me/My Pictures"));
    EXPECT_EQ(o.Dest, QStringLiteral("/tmp/out"));
    EXPECT_EQ(o.Jpeg.Quality, 95);
    EXPECT_TRUE(o.Recurse);
    EXPECT_EQ(o.Scale, 2.5);
    EXPECT_EQ(o.Fit, TFit::fitWidth);
    EXPECT_EQ(o.Channels, 0b101u);  // "x" names no channel and is left out
    EXPECT_TRUE(o.NoGUI);
    // Counts the two arguments without a key, the source and destination folders.
    EXPECT_EQ(keys.UnknowParams, 2);
    // Keys are looked up in any case, and a second name may be given as an alternative: here
    // "none" is absent but -r is present.
    EXPECT_TRUE(keys.KeyExists(QStringLiteral("Q")));
    EXPECT_TRUE(keys.KeyExists(QStringLiteral("none"), QStringLiteral("-r")));
    EXPECT_FALSE(keys.KeyExists(QStringLiteral("fit:off")));

    // The same key list is used again: the new parameters replace the old ones, and -r:off clears
    // the Recurse that the first run set.
    EXPECT_TRUE(keys.ProcessCommandLine(QStringLiteral("resize -r:off -q70 -mq 5")));
    EXPECT_FALSE(o.Recurse);
    EXPECT_EQ(o.Jpeg.Quality, 70);  // a key glued to its value
    EXPECT_EQ(keys.Params(), (QStringList{"-r:off=", "q=70", "mq=5"}));  // mq: no such object, nothing set

    EXPECT_FALSE(keys.ProcessCommandLine(QString()));
    // A command is found by its property path or by its whole key text, in any case, but not by a
    // fragment such as "factor".
    EXPECT_EQ(keys.FindCommand(QStringLiteral("JPEG.QUALITY")), keys.GetCommands(2));
    EXPECT_EQ(keys.FindCommand(QStringLiteral("-R")), keys.GetCommands(3));
    EXPECT_EQ(keys.FindCommand(QStringLiteral("SCALE &lt;factor&gt;")), keys.GetCommands(4));
    EXPECT_EQ(keys.FindCommand(QStringLiteral("factor")), nullptr);
}

// The hook belongs to derived keys: a call through the base reaches the override with both
// arguments, processing never calls it, and the base's own does nothing.
TEST(CommandKeys, CustomHookIsForDerivedKeysOnly) {
    struct THookedKeys : TResizeKeys {
        using TResizeKeys::TResizeKeys;
        std::vector<std::pair<void*, void*>> calls;
        void CustomHook(void* Arg1, void* Arg2) override { calls.emplace_back(Arg1, Arg2); }
    };
    TOptions o;
    THookedKeys keys(&o);
    int first = 1, second = 2;
    // Calling through a base reference shows that the hook is dispatched virtually.
    TCommandKeys& base = keys;
    base.CustomHook(&first, &second);
    ASSERT_EQ(keys.calls.size(), 1u);
    EXPECT_EQ(keys.calls[0].first, &first);
    EXPECT_EQ(keys.calls[0].second, &second);
    EXPECT_TRUE(keys.ProcessCommandLine(QStringLiteral("resize -r -q high")));
    EXPECT_EQ(keys.calls.size(), 1u);

    TCommandKeys plain(&o);
    plain.CustomHook(&first, nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(plain.Params().isEmpty());
}

TEST(CommandKeys, ReportsBadKeysAndValues) {
    struct Case { const char* cmd; const char* error; };
    // "-scale" at the end has an empty value, which is no number. The third argument fails because
    // the list defines just %1 and %2.
    const Case cases[] = {
        {"resize -zap", "Unknown param zap"},
        {"resize -q lots", "invalid value \"lots\" for key q"},
        {"resize -fit diagonal", "invalid value \"diagonal\" for key fit"},
        {"resize -small 99999", "invalid value \"99999\" for key small"},
        {"resize -scale", "invalid value \"\" for key scale"},
        {"resize a b c", "Invalid command key name %3"},
    };
    for (const Case& c : cases) {
        TOptions o;
        TResizeKeys keys(&o);
        try {
            keys.ProcessCommandLine(QString::fromUtf8(c.cmd));
            // Reached when nothing was thrown. It records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << c.cmd;
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), c.error) << c.cmd;
        }
    }
    TOptions o;
    TResizeKeys keys(&o);
    EXPECT_THROW(keys.SetKeyValue(QStringLiteral("zz"), QString()), EInvalidCommandKey);
    EXPECT_THROW(keys.ProcessCommandLine(QStringLiteral("x -zap")), EInvalidParam);
    // An empty key is ignored without an error, unlike the unknown "zz" above.
    keys.SetKeyValue(QString(), QStringLiteral("ignored"));
    // With no owner there is nothing to set, so even an unknown key passes without an exception.
    TCommandKeys ownerless(nullptr);
    ownerless.SetKeyValue(QStringLiteral("anything"), QString());
}

// "." and "," are both the decimal separator whatever the locale; other thousands separators go. A
// number with both is refused rather than guessed at.
TEST(CommandKeys, ReadsFloatsTheSameInEveryLocale) {
    struct Case { QLocale::Language language; QLocale::Territory territory; const char* in; double out; };
    for (const Case& c : {Case{QLocale::German, QLocale::Germany, "1,5", 1.5}, Case{QLocale::German, QLocale::Germany, "1.5", 1.5},
                          Case{QLocale::English, QLocale::UnitedStates, "1.5", 1.5},
                          Case{QLocale::English, QLocale::UnitedStates, "1,5", 1.5},
                          Case{QLocale::English, QLocale::UnitedStates, " 2 000.5 ", 2000.5},
                          Case{QLocale::French, QLocale::France, "2{group}000,5", 2000.5},
                          Case{QLocale::German, QLocale::Switzerland, "2{group}000.5", 2000.5}}) {
        // Must come before the call to groupSeparator below, which reads the default locale. It
        // ends with each round, so the old default is back before the next case.
        LocaleScope scope(QLocale(c.language, c.territory));
        TOptions o;
        TResizeKeys keys(&o);
        keys.SetKeyValue(QStringLiteral("scale"),
                         QString::fromUtf8(c.in).replace(QStringLiteral("{group}"), QLocale().groupSeparator()));
        EXPECT_EQ(o.Scale, c.out) << c.in << " in " << QLocale().name().toStdString();
    }
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    TOptions o;
    TResizeKeys keys(&o);
    // In German this could be read as 1000.25, but having both separators makes it an error.
    EXPECT_THROW(keys.SetKeyValue(QStringLiteral("scale"), QStringLiteral("1.000,25")), EInvalidCommandKeyValue);
}

TEST(CommandKeys, ReadsAnOptionFileBeforeTheCommandLine) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("options.txt"));
    {
        // The inner block closes the file, and so flushes it, before the key list reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Covers a UTF-8 byte order mark, both line endings, an empty line and a line without a
        // value. A hex escape takes in every hex digit that follows, so the mark can stand
        // directly before "Scale" because S is not one.
        f.write("\xEF\xBB\xBFScale=3\r\nDest=C:\\\\out\\nnext \\x\r\nno value line\r\n\r\nq=low\n");
    }
    TOptions o;
    TResizeKeys keys(&o);
    // The path is quoted in case the temporary folder has a space in it. -q 60 stands before the
    // file option and still wins over the file's q=low, which would give 50.
    keys.ProcessCommandLine(QStringLiteral("resize -q 60 -OptionFile \"") + file + QLatin1Char('"'));
    EXPECT_EQ(o.Scale, 3);
    EXPECT_EQ(o.Dest, QStringLiteral("C:\\out\nnext \\x"));
    EXPECT_EQ(o.Jpeg.Quality, 60);  // the command line comes after the file
    EXPECT_EQ(o.OptionFile, file);
    // One entry for the file and one for the command line, in that order.
    ASSERT_EQ(keys.applied.size(), 2u);
    // Backslashes are still doubled here, so escapes are expanded after DoBeforeApply, when a
    // value is applied. The byte order mark and the carriage returns are already gone.
    EXPECT_EQ(keys.applied[0], QStringLiteral("Scale=3|Dest=C:\\\\out\\nnext \\x|no value line||q=low"));

    TResizeKeys missing(&o);
    EXPECT_THROW(missing.ProcessCommandLine(QStringLiteral("resize -OptionFile ") + dir.filePath(QStringLiteral("none"))),
                 platform::EFOpenError);

    struct Case { const char* in; const char* out; };
    // Pairs are read from left to right: in a\\nb the two backslashes become one and the n stays a
    // letter, while in a\nb the pair becomes a line feed. A lone backslash at the end and unknown
    // pairs such as \t stay as they are.
    for (const Case& c : {Case{"plain", "plain"}, Case{"a\\\\nb", "a\\nb"}, Case{"a\\nb", "a\nb"}, Case{"end\\", "end\\"},
                          Case{"\\t", "\\t"}}) {
        EXPECT_EQ(TCommandKeys::ExpandValue(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(CommandKeys, RendersHelpAndOptions) {
    TOptions o;
    TResizeKeys keys(&o);
    keys.AddExample(QStringLiteral("/photos /small -q 80"));
    const QString html = keys.GetHelp(false);
    // The opening markup of a key with a list of values that can be folded. It is expected in the
    // full page and must be absent from the clipboard form.
    const QString script = QStringLiteral("<A onClick=\"Toggle(this)\" style=\"cursor: hand\"><IMG SRC=\"minus.gif\">");
    // The page is searched piece by piece, so text between the pieces, such as what follows
    // "Usage", is not checked.
    for (const QString& part : {
             QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><SCRIPT LANGUAGE=\"JavaScript\">function Toggle(node){"),
             QStringLiteral("node.nextSibling.style.display = 'none';}}</SCRIPT><basefont face=\"Calibri\"><b>Usage&#58;</b> "),
             QStringLiteral(" &lt;source&gt; &lt;destination&gt; &lt;options&gt;<BR><font color=maroon>If you have a path with spaces use quotation marks&#46;</font>\r<P><b>Options&#58;</b>\r<UL style=\"list-style: none\">\r"),
             QStringLiteral("<li>") + script + QStringLiteral("<font color=Navy><b> -q</b></font> - JPEG <b>quality</b> & size</li>\r</A><DIV>"
                            "<UL style=\"list-style: none\"><li><font color=Navy><b>  low</b></font> - Small files<li><font color=Navy><b>  high</b></font> - high</UL></DIV>"),
             QStringLiteral("<li><font color=Navy><b> -r<font color=gray>:off</font></b></font> - Include sub&#45;folders</li>\r<br><font color=gray>Slow on large trees</font>\r"),
             QStringLiteral("<li><font color=Navy><b> -scale &lt;factor&gt;</b></font> - Scale by &lt;factor&gt;</li>\r"),
             QStringLiteral("</UL>\r<p><b>Examples&#58;</b><UL><li> "),
             QStringLiteral(" /photos /small -q 80</UL>\r"),
         }) {
        EXPECT_NE(html.indexOf(part), -1) << part.toStdString() << "\nin\n" << html.toStdString();
    }
    EXPECT_EQ(html.indexOf(QStringLiteral("Source folder")), -1);  // hidden keys stay out

    const QString clipboard = keys.GetHelp(true);
    EXPECT_EQ(clipboard.indexOf(script), -1);
    EXPECT_NE(clipboard.indexOf(QStringLiteral("<font color=Navy><b> -fit</b></font> - Fit to</li>\r<UL")), -1);

    // Plain text keeps {b} as typed, while the HTML turns it into a bold tag. Keys with a value
    // list end in \r\n, the others in \n, and the tabs shrink for the long scale key to keep the
    // column.
    EXPECT_EQ(keys.GetTextHelp(),
              QStringLiteral("Options:\n"
                             "  -q\t\t\tJPEG {b}quality{/b} & size{ low, high }\r\n"
                             "  -r\t\t\tInclude sub-folders\nSlow on large trees\n\n"
                             "  -scale <factor>\tScale by <factor>\n"
                             "  -fit\t\t\tFit to{ w, h }\r\n"
                             "  -ch\t\t\tChannels{ r, g }\r\n"));

    o.Fit = TFit::fitHeight;
    o.Channels = 0b11;
    // Values appear by the display text of their format, so fitHeight reads "Height". Keys whose
    // path goes through an object, Jpeg.Quality and Missing.Quality, are not listed.
    EXPECT_EQ(keys.GetOptions(), QStringLiteral("<UL><li>  Source=<li>  Dest=<li>  Recurse=False<li>  Scale=1"
                                                "<li>  Fit=Height<li>  Channels=<li>  Small=0<li>  OptionFile=<li>  NoGUI=False</UL>"));
}
