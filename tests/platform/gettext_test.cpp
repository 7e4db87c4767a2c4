/*
 * Builds small translation catalogues byte by byte and checks how they are read, how a count picks
 * a plural form, and how languages are switched. MakeMo supplies the bytes: some tests load them
 * straight into a TMoCatalog, others write them into a temporary locale tree that a TGnuGettext
 * searches. A text that is not found comes back null from the catalogue, and the gettext layer
 * above turns that into the original text. The last tests put such an instance in place of the
 * program's own through a scoped override.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "platform/ui/gettext.h"
#include "platform/ui/pluralforms.h"

using namespace platform;

namespace {

using Pairs = std::vector<std::pair<QByteArray, QByteArray>>;

// A catalogue in the .mo layout: header, table of originals, table of translations, strings.
QByteArray MakeMo(const Pairs& pairs, bool bigEndian = false) {
    QByteArray out;
    // Shifting the value out byte by byte makes the result independent of the byte order of the
    // machine that runs the test.
    auto word = [&](quint32 v) {
        if (bigEndian)
            out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        else
            out.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
    };
    const quint32 n = quint32(pairs.size());
    // The header is seven words, 28 bytes, and each table entry takes eight (length, offset). For
    // the single pair Copy/Kopieren the translations table starts at 36 and the strings at 44:
    // "Copy" lies at 44, "Kopieren" at 49, and the file ends at 58.
    const quint32 originals = 28, translations = originals + 8 * n;
    quint32 next = translations + 8 * n;
    word(0x950412de);
    word(0);
    word(n);
    word(originals);
    word(translations);
    word(0);
    word(next);
    QByteArray strings;
    std::vector<std::pair<quint32, quint32>> table[2];
    // All originals are laid out before the first translation, in the order given and unsorted.
    // next must advance in step with strings, since it is the absolute offset of the string to
    // come.
    for (int side = 0; side < 2; ++side)
        for (const auto& pair : pairs) {
            const QByteArray& s = side == 0 ? pair.first : pair.second;
            table[side].push_back({quint32(s.size()), next});
            // The stored length leaves out the closing NUL, but counts a NUL inside the string,
            // which is what separates plural forms.
            strings += s + '\0';
            next += quint32(s.size()) + 1;
        }
    for (const auto& side : table)
        for (const auto& [length, offset] : side) {
            word(length);
            word(offset);
        }
    return out + strings;
}

// A catalogue's header is the translation of the empty original, so tests pair this text with "".
const QByteArray utf8Header = "Content-Type: text/plain; charset=UTF-8\n";

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
// calling test. The file is closed, and so flushed, on return.
void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST(MoCatalog, ReadsBothByteOrdersPluralsAndTheHeaderCharset) {
    const Pairs pairs{{"", utf8Header},
                      {"Copy", "Kopieren"},
                      {"%d file\0%d files", QByteArray("%d Datei\0%d Dateien", 19)},
                      {"Move", "Verschieben \xC3\xBC"}};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TMoCatalog catalog;
        ASSERT_TRUE(catalog.LoadFromData(MakeMo(pairs, big)));
        EXPECT_EQ(catalog.Lookup("Copy"), "Kopieren");
        EXPECT_EQ(catalog.Lookup("%d file"), "%d Datei");
        EXPECT_EQ(catalog.Lookup("Move"), QString::fromUtf8("Verschieben \xC3\xBC"));
        EXPECT_TRUE(catalog.Lookup("Delete").isNull());
        EXPECT_TRUE(catalog.Lookup("").isNull()); // never the header
    }

    // The single byte E9 is "é" in ISO-8859-1 but no valid UTF-8, so the expected text appears
    // only if the charset named in the header is used.
    TMoCatalog latin1;
    ASSERT_TRUE(latin1.LoadFromData(MakeMo({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"Move", "D\xE9placer"}})));
    EXPECT_EQ(latin1.Lookup("Move"), QString::fromUtf8("D\xC3\xA9placer"));
}

TEST(MoCatalog, RefusesDamagedFilesWithoutReadingOutsideThem) {
    const QByteArray good = MakeMo({{"Copy", "Kopieren"}});
    // Overwrites one little-endian word in a copy of the good file: 0 is the magic, 4 the
    // revision, 8 the count, 12 the offset of the originals table, 28 and 32 the length and offset
    // of the first original.
    auto withWord = [&](int at, quint32 v) {
        QByteArray d = good;
        for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (8 * i));
        return d;
    };
    // The lengths and offsets are chosen to tempt 32-bit sums: length FFFFFFFF plus offset 44
    // wraps round to 43, which would seem to lie inside the 58 bytes. Cutting six bytes ends the
    // file within "Kopieren", after "Kop".
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"cut header", good.left(20)},
        {"wrong magic", withWord(0, 0x12345678)},
        {"unknown revision", withWord(4, 0x00020000)},
        {"huge count", withWord(8, 0x7FFFFFFF)},
        {"table beyond the end", withWord(12, quint32(good.size()))},
        {"string beyond the end", withWord(28 + 4, 0xFFFFFFF0)},
        {"string length beyond the end", withWord(28, 0xFFFFFFFF)},
        {"cut strings", good.left(good.size() - 6)},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        TMoCatalog catalog;
        EXPECT_FALSE(catalog.LoadFromData(data));
        EXPECT_TRUE(catalog.Lookup("Copy").isNull());
    }
}

// A catalogue whose header carries Rule and whose one counted text has three forms.
QByteArray CountedCatalogue(const QByteArray& Rule) {
    const QByteArray header = utf8Header + (Rule.isEmpty() ? QByteArray() : "Plural-Forms: " + Rule + "\n");
    // The explicit sizes keep the NULs between the forms; without them each literal would end at
    // its first one. The one-letter forms let a test spell its results as a string.
    return MakeMo({{"", header}, {QByteArray("%1 file\0%1 files", 16), QByteArray("A\0B\0C", 5)}});
}

TEST(MoCatalog, ACountTakesTheFormOfTheHeadersPluralRule) {
    struct Case {
        const char* rule;
        const char* forms; // the form for 0, 1, 2, 5, 11, 21, 22, 101, 112
    };
    // Each letter is the form for one count, A being form 0. In the rule with few and many, 22
    // gives B (22%10 is 2, 22%100 is at least 20), while 112 gives C because 112%100 is 12.
    const Case cases[] = {
        {"", "BABBBBBBB"}, // none: English
        {"nplurals=2; plural=(n != 1);", "BABBBBBBB"},
        {"nplurals=2; plural=(n > 1);", "AABBBBBBB"},
        {"nplurals=1; plural=0;", "AAAAAAAAA"},
        // Three forms: one, few (2-4 but not 12-14), many.
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
         "CABCCABAC"},
        {"nplurals=3; plural=n==1 ? 0 : n==0 || (n%100 > 0 && n%100 < 20) ? 1 : 2;", "BABBBCCBB"},
        // Unsigned as in C: for 0, (0*2+1)/5-1 wraps round to the largest number.
        {"nplurals=3;plural=!(n-1)?0:(n*2+1)/5-1>=1?2:1;", "CABCCCCCC"},
        // A rule that divides by zero, or points past the forms, takes the first form.
        {"nplurals=2; plural=n/(n-n);", "AAAAAAAAA"},
        {"nplurals=3; plural=n;", "ABCAAAAAA"},
        // The catalogue holds a third form, but a rule of two forms never reaches it: a result of
        // exactly nplurals is outside too.
        {"nplurals=2; plural=n;", "ABAAAAAAA"},
    };
    // The order here is the order of the letters in every forms string, so a new count needs a new
    // letter in each row.
    const uint64_t counts[] = {0, 1, 2, 5, 11, 21, 22, 101, 112};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TMoCatalog catalog;
        ASSERT_TRUE(catalog.LoadFromData(CountedCatalogue(c.rule)));
        QString forms;
        for (uint64_t n : counts) forms += catalog.LookupPlural("%1 file", n);
        EXPECT_EQ(forms, QLatin1String(c.forms));
        // A lookup without a count gives the first form, whatever the rule says.
        EXPECT_EQ(catalog.Lookup("%1 file"), "A");
        EXPECT_TRUE(catalog.LookupPlural("%1 folder", 2).isNull());
    }
}

// A rule that cannot be parsed differs from one that parses but yields an unusable result: the
// latter takes the first form, here only 1 does. Count 0 giving B tells the two apart.
TEST(MoCatalog, APluralRuleThatCannotBeReadLeavesTheEnglishRule) {
    const char* rules[] = {
        "nplurals=2; plural=n+;",        "nplurals=2; plural=(n != 1;",   "nplurals=2; plural=n ? 1;",
        "nplurals=0; plural=0;",         "nplurals=2; plural=m != 1;",    "nplurals=2; plural=n = 1;",
        "nplurals=2; plural=99999999999999999999;",
    };
    // Nesting deeper than any real rule has.
    const std::string nested = "nplurals=2; plural=" + std::string(66, '(') + "n" + std::string(66, ')') + ";";
    std::vector<const char*> all(std::begin(rules), std::end(rules));
    // The list holds bare pointers, so nested has to outlive the loop below.
    all.push_back(nested.c_str());
    for (const char* rule : all) {
        SCOPED_TRACE(rule);
        TMoCatalog catalog;
        ASSERT_TRUE(catalog.LoadFromData(CountedCatalogue(rule)));
        EXPECT_EQ(catalog.LookupPlural("%1 file", 1), "A");
        EXPECT_EQ(catalog.LookupPlural("%1 file", 0), "B");
        EXPECT_EQ(catalog.LookupPlural("%1 file", 7), "B");
    }
    // A chain longer than any rule has is refused too, without deep recursion.
    QByteArray chain = "nplurals=2; plural=n";
    for (int i = 0; i < 100000; ++i) chain += "+n";
    TPluralRule rule;
    // After a refusal the rule object stays usable and answers as English does: 5 takes form 1,
    // the plural.
    EXPECT_FALSE(rule.ParseHeader(QString::fromLatin1("Plural-Forms: " + chain + ";\n")));
    EXPECT_EQ(rule.FormFor(5), 1);
}

// The count only selects the text; "%1" stays in it until arg() fills it in. English and Spanish
// have no catalogue here and show the originals.
TEST(GnuGettext, CountedTextsInEveryLanguageAndWithoutCatalogue) {
    QTemporaryDir locale;
    ASSERT_TRUE(locale.isValid());
    WriteFile(locale.filePath("de/LC_MESSAGES/default.mo"),
              MakeMo({{"", utf8Header + "Plural-Forms: nplurals=2; plural=(n != 1);\n"},
                      {QByteArray("%1 image\0%1 images", 18), QByteArray("%1 Bild\0%1 Bilder", 17)}}));
    WriteFile(locale.filePath("fr/LC_MESSAGES/default.mo"),
              MakeMo({{"", utf8Header + "Plural-Forms: nplurals=2; plural=(n > 1);\n"},
                      {QByteArray("%1 image\0%1 images", 18), QByteArray("%1 image\0%1 images", 18)}}));
    TGnuGettext gettext(locale.path());
    const struct {
        const char* language;
        uint64_t count;
        const char* shown;
    } cases[] = {
        {"de", 1, "1 Bild"},   {"de", 0, "0 Bilder"}, {"de", 3, "3 Bilder"}, {"fr", 0, "0 image"},
        {"fr", 1, "1 image"},  {"fr", 2, "2 images"}, {"en", 1, "1 image"},  {"en", 0, "0 images"},
        {"es", 1, "1 image"},  {"es", 2, "2 images"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        gettext.UseLanguage(c.language);
        EXPECT_EQ(gettext.NGetText("%1 image", "%1 images", c.count).arg(c.count), c.shown);
        // A text missing from the catalogue follows the English rule even when the language has
        // its own: in French, 0 gives "0 image" from the catalogue but "0 folders" here.
        EXPECT_EQ(gettext.NGetText("%1 folder", "%1 folders", c.count).arg(c.count),
                  QString::number(c.count) + (c.count == 1 ? " folder" : " folders"));
    }
    // The free NGetText asks the overriding instance at each call, so a language chosen after the
    // override began still counts.
    TTranslationOverride german(gettext);
    gettext.UseLanguage("de");
    EXPECT_EQ(NGetText("%1 image", "%1 images", 2).arg(2), "2 Bilder");
}

TEST(GnuGettext, ListsSwitchesAndFallsBackFromRegionToLanguage) {
    QTemporaryDir locale;
    ASSERT_TRUE(locale.isValid());
    WriteFile(locale.filePath("de/LC_MESSAGES/default.mo"), MakeMo({{"", utf8Header}, {"Refresh", "Aktualisieren"}}));
    WriteFile(locale.filePath("fr/LC_MESSAGES/default.mo"), MakeMo({{"", utf8Header}, {"Refresh", "Actualiser"}}));
    WriteFile(locale.filePath("pt_BR/LC_MESSAGES/default.mo"), MakeMo({{"", utf8Header}, {"Refresh", "Atualizar"}}));
    WriteFile(locale.filePath("it/LC_MESSAGES/other.mo"), MakeMo({{"Refresh", "Aggiorna"}}));
    WriteFile(locale.filePath("es/LC_MESSAGES/default.mo"), "not a catalogue");
    WriteFile(locale.filePath("languagecodes.mo"), MakeMo({{"de", "Deutsch"}}));

    TGnuGettext gettext(locale.path());
    // A language is listed when its folder holds a file for the domain, whether or not that file
    // can be read: "es" appears, while "it" belongs to the other domain only.
    EXPECT_EQ(gettext.GetListOfLanguages(), (QStringList{"de", "es", "fr", "pt_BR"}));
    EXPECT_EQ(gettext.GetListOfLanguages("other"), QStringList{"it"});

    // The fallback drops the region and encoding but never adds one: de_AT finds de, while pt does
    // not find pt_BR. The unreadable "es" shows the original. The closing "de" proves a catalogue
    // returns after a failed switch, and the check after the loop relies on it being last.
    const std::pair<QString, QString> cases[] = {
        {"de", "Aktualisieren"}, {"de_AT", "Aktualisieren"}, {"fr_FR.UTF-8", "Actualiser"}, {"pt_BR", "Atualizar"},
        {"pt", "Refresh"},       {"es", "Refresh"},         {"en", "Refresh"},            {"de", "Aktualisieren"},
    };
    for (const auto& [language, expected] : cases) {
        SCOPED_TRACE(language.toStdString());
        gettext.UseLanguage(language);
        EXPECT_EQ(gettext.GetText("Refresh"), expected);
        EXPECT_EQ(gettext.GetText("Not in any catalogue"), "Not in any catalogue");
    }
    EXPECT_EQ(gettext.GetCurrentLanguage(), "de");

    gettext.BindTextDomainToFile("langcode", locale.filePath("languagecodes.mo"));
    EXPECT_EQ(gettext.DGetText("langcode", "de"), "Deutsch");
    gettext.UseLanguage("fr");
    EXPECT_EQ(gettext.DGetText("langcode", "de"), "Deutsch"); // a bound file serves every language
}

// Overrides nest like scopes: each one restores the instance that was current before it. The
// instances are declared outside the blocks so that they outlive the overrides referring to them.
TEST(GnuGettext, AnOverrideTranslatesTheProgramsTextsUntilItGoes) {
    QTemporaryDir locale;
    ASSERT_TRUE(locale.isValid());
    WriteFile(locale.filePath("de/LC_MESSAGES/default.mo"), MakeMo({{"", utf8Header}, {"Refresh", "Aktualisieren"}}));
    WriteFile(locale.filePath("fr/LC_MESSAGES/default.mo"), MakeMo({{"", utf8Header}, {"Refresh", "Actualiser"}}));
    TGnuGettext german(locale.path()), french(locale.path());
    german.UseLanguage("de");
    french.UseLanguage("fr");
    // Taken from the running program instead of written as a literal, so the test holds in
    // whatever language the default instance has.
    const QString before = GetText("Refresh");
    const QString programLanguage = DefaultInstance().GetCurrentLanguage();
    {
        TTranslationOverride outer(german);
        EXPECT_EQ(GetText("Refresh"), "Aktualisieren");
        EXPECT_EQ(&CurrentInstance(), &german);
        {
            TTranslationOverride inner(french);
            EXPECT_EQ(GetText("Refresh"), "Actualiser");
        }
        EXPECT_EQ(GetText("Refresh"), "Aktualisieren");
    }
    EXPECT_EQ(&CurrentInstance(), &DefaultInstance());
    EXPECT_EQ(GetText("Refresh"), before);
    EXPECT_EQ(DefaultInstance().GetCurrentLanguage(), programLanguage);
}
