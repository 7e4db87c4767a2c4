// Every text the program hands to its translation calls has a German and a French entry: the
// sources of the program, its sharing clients and its platform layer are read as they are now, the
// literal texts of the calls picked out (GetText, NGetText, the runtime layer's RuntimeText and the
// one-line helpers a file wraps round GetText, such as Tr), and looked up in the catalogues of the
// source tree. A text added without its entries fails here, whoever adds it.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

const QString kSourceRoot = QStringLiteral(GLIMMER_TESTDATA_DIR "/../..");

// ---- C++ sources ------------------------------------------------------------------------------

// The text of a C++ or PO string literal's body, its escapes resolved.
QString Unescape(const QByteArray& Body) {
    QByteArray out;
    for (qsizetype i = 0; i < Body.size(); ++i) {
        const char c = Body[i];
        if (c != '\\' || i + 1 == Body.size()) {
            out += c;
            continue;
        }
        const char e = Body[++i];
        static const QHash<char, char> simple{{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'a', '\a'}, {'b', '\b'},
                                              {'f', '\f'}, {'v', '\v'}, {'"', '"'},  {'\'', '\''}, {'\\', '\\'},
                                              {'?', '?'}};
        if (simple.contains(e)) {
            out += simple.value(e);
        } else if (e == 'x') {
            qsizetype end = i + 1;
            while (end < Body.size() && std::isxdigit(static_cast<unsigned char>(Body[end]))) ++end;
            out += static_cast<char>(Body.mid(i + 1, end - i - 1).toInt(nullptr, 16));
            i = end - 1;
        } else if (e >= '0' && e <= '7') {
            qsizetype end = i;
            while (end < Body.size() && end < i + 3 && Body[end] >= '0' && Body[end] <= '7') ++end;
            out += static_cast<char>(Body.mid(i, end - i).toInt(nullptr, 8));
            i = end - 1;
        } else {
            out += e;
        }
    }
    return QString::fromUtf8(out);
}

struct TToken {
    enum Kind { Name, Text, Punct, Other } kind;
    QString value;  // a name, a literal's text, or the punctuation
};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The tokens that matter here: names, string literals (prefixes and raw strings included, comments
// skipped), punctuation; numbers and character literals as Other.
QList<TToken> Tokens(const QByteArray& Source) {
    QList<TToken> tokens;
    const qsizetype n = Source.size();
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return k < n ? Source[k] : '\0'; };
    while (i < n) {
        const char c = Source[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && at(i + 1) == '/') {
            while (i < n && Source[i] != '\n') ++i;
        } else if (c == '/' && at(i + 1) == '*') {
            const qsizetype end = Source.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == '"') {
            qsizetype k = i + 1;
            while (k < n && Source[k] != '"' && Source[k] != '\n') k += Source[k] == '\\' ? 2 : 1;
            tokens.append({TToken::Text, Unescape(Source.mid(i + 1, k - i - 1))});
            i = k + 1;
        } else if (c == '\'') {
            qsizetype k = i + 1;
            while (k < n && Source[k] != '\'' && Source[k] != '\n') k += Source[k] == '\\' ? 2 : 1;
            tokens.append({TToken::Other, QString()});
            i = k + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Digit separators (1'000) belong to the number.
            while (i < n && (IsNameChar(Source[i]) || Source[i] == '.' || (Source[i] == '\'' && IsNameChar(at(i + 1))))) ++i;
            tokens.append({TToken::Other, QString()});
        } else if (IsNameChar(c)) {
            qsizetype k = i;
            while (k < n && IsNameChar(Source[k])) ++k;
            const QByteArray name = Source.mid(i, k - i);
            static const QSet<QByteArray> prefixes{"u8", "u", "U", "L"};
            static const QSet<QByteArray> rawPrefixes{"R", "u8R", "uR", "UR", "LR"};
            if (at(k) == '"' && rawPrefixes.contains(name)) {
                const qsizetype open = Source.indexOf('(', k);
                const QByteArray close = ')' + Source.mid(k + 1, open - k - 1) + '"';
                const qsizetype end = open < 0 ? -1 : Source.indexOf(close, open);
                if (end < 0) break;
                tokens.append({TToken::Text, QString::fromUtf8(Source.mid(open + 1, end - open - 1))});
                i = end + close.size();
            } else if (at(k) == '"' && prefixes.contains(name)) {
                i = k;  // the literal follows
            } else if (at(k) == '\'' && prefixes.contains(name)) {
                i = k;
            } else {
                tokens.append({TToken::Name, QString::fromLatin1(name)});
                i = k;
            }
        } else if (c == ':' && at(i + 1) == ':') {
            tokens.append({TToken::Punct, QStringLiteral("::")});
            i += 2;
        } else {
            tokens.append({TToken::Punct, QString(QLatin1Char(c))});
            ++i;
        }
    }
    return tokens;
}

// The literal texts of an argument: each run of adjacent literals is one text (as the compiler
// joins them); both branches of a choice count. Literals inside calls other than the string makers
// (QStringLiteral, QString::fromUtf8...) are arguments of something else and do not count.
QStringList LiteralTexts(const QList<TToken>& Argument) {
    static const QSet<QString> makers{QStringLiteral("QStringLiteral"), QStringLiteral("fromUtf8"),
                                      QStringLiteral("fromLatin1"),     QStringLiteral("QLatin1String"),
                                      QStringLiteral("QString"),        QStringLiteral("QStringView"),
                                      QStringLiteral("QLatin1StringView")};
    QStringList texts;
    QStringList calls;  // the names before each open parenthesis
    bool joining = false;
    for (qsizetype i = 0; i < Argument.size(); ++i) {
        const TToken& t = Argument[i];
        if (t.kind == TToken::Punct && t.value == QLatin1String("("))
            calls << (i > 0 && Argument[i - 1].kind == TToken::Name ? Argument[i - 1].value : QString());
        else if (t.kind == TToken::Punct && t.value == QLatin1String(")") && !calls.isEmpty())
            calls.removeLast();
        const bool counts = t.kind == TToken::Text &&
                            std::all_of(calls.begin(), calls.end(), [](const QString& c) { return makers.contains(c); });
        if (counts && joining)
            texts.last() += t.value;
        else if (counts)
            texts << t.value;
        joining = counts;
    }
    return texts;
}

// A text as the program asks for it: its plural form when counted (NGetText).
struct TUsedText {
    QString text;
    QString plural;  // null for a text without count
    QString where;   // the source file
};

// Helpers a file defines to translate a C string: QString Tr(const char* Text) { return
// ...GetText(QString::fromUtf8(Text)); }
QSet<QString> TranslatingHelpers(const QString& Source) {
    static const QRegularExpression helper(QStringLiteral(
        R"(QString\s+(?:\w+::)?(\w+)\s*\(\s*const\s+char\s*\*\s*(\w+)\s*\)\s*(?:const\s*)?\{\s*return\s+[\w:.>-]*GetText\s*\(\s*QString::fromUtf8\s*\(\s*\2\s*\)\s*\)\s*;)"));
    QSet<QString> names;
    for (auto m = helper.globalMatch(Source); m.hasNext();) names << m.next().captured(1);
    return names;
}

// The literal texts of every translation call in Source.
QList<TUsedText> TranslatedTexts(const QByteArray& Source, const QString& Where) {
    QSet<QString> calls = TranslatingHelpers(QString::fromUtf8(Source));
    calls << QStringLiteral("GetText") << QStringLiteral("NGetText") << QStringLiteral("RuntimeText");
    const QList<TToken> tokens = Tokens(Source);
    QList<TUsedText> used;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != TToken::Name || !calls.contains(tokens[i].value) || tokens[i + 1].value != QLatin1String("(")) continue;
        // The arguments, split at the commas of this call.
        QList<QList<TToken>> arguments{{}};
        int depth = 0;
        for (qsizetype k = i + 1; k < tokens.size(); ++k) {
            const TToken& t = tokens[k];
            const bool punct = t.kind == TToken::Punct;
            if (punct && (t.value == QLatin1String("(") || t.value == QLatin1String("[") || t.value == QLatin1String("{")) && depth++ == 0) continue;
            if (punct && (t.value == QLatin1String(")") || t.value == QLatin1String("]") || t.value == QLatin1String("}")) && --depth == 0) break;
            if (punct && depth == 1 && t.value == QLatin1String(",")) {
                arguments.append(QList<TToken>());
                continue;
            }
            arguments.last().append(t);
        }
        const QStringList texts = LiteralTexts(arguments[0]);
        if (tokens[i].value == QLatin1String("NGetText")) {
            const QStringList plurals = arguments.size() > 1 ? LiteralTexts(arguments[1]) : QStringList();
            for (qsizetype k = 0; k < texts.size(); ++k) used.append({texts[k], plurals.value(k, QStringLiteral("")), Where});
        } else {
            for (const QString& text : texts) used.append({text, QString(), Where});
        }
    }
    return used;
}

// ---- catalogues -------------------------------------------------------------------------------

struct TEntry {
    QString plural;     // msgid_plural; null for a text without count
    bool translated;    // every msgstr filled in, and not marked fuzzy (msgfmt would leave it out)
};

// The entries of a .po file by msgid (entries with a context are not the program's).
QHash<QString, TEntry> ReadCatalogue(const QString& FileName) {
    QFile file(FileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << FileName.toStdString();
    QHash<QString, TEntry> entries;
    QHash<QString, QString> fields;  // keyword -> text, of the entry being read
    QString current;
    bool fuzzy = false;
    const auto flush = [&] {
        if (!fields.value(QStringLiteral("msgid")).isEmpty() && !fields.contains(QStringLiteral("msgctxt"))) {
            bool filled = !fuzzy;
            bool any = false;
            for (auto f = fields.cbegin(); f != fields.cend(); ++f)
                if (f.key().startsWith(QLatin1String("msgstr"))) {
                    any = true;
                    filled = filled && !f.value().isEmpty();
                }
            entries.insert(fields.value(QStringLiteral("msgid")),
                           {fields.value(QStringLiteral("msgid_plural"), QString()), filled && any});
        }
        fields.clear();
        current.clear();
        fuzzy = false;
    };
    static const QRegularExpression keyword(QStringLiteral(R"re(^(msgid_plural|msgid|msgstr(?:\[\d+\])?|msgctxt)\s+"(.*)"$)re"));
    static const QRegularExpression continued(QStringLiteral(R"re(^"(.*)"$)re"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw.trimmed());
        // A blank line, a comment or a new msgid after a msgstr begins the next entry.
        const bool afterTranslation = std::any_of(fields.keyBegin(), fields.keyEnd(),
                                                  [](const QString& k) { return k.startsWith(QLatin1String("msgstr")); });
        if (line.isEmpty() || line.startsWith(u'#')) {
            if (afterTranslation) flush();
            if (line.startsWith(QLatin1String("#,")) && line.contains(QLatin1String("fuzzy"))) fuzzy = true;
            continue;
        }
        if (const auto m = keyword.match(line); m.hasMatch()) {
            if (afterTranslation && (m.captured(1) == QLatin1String("msgid") || m.captured(1) == QLatin1String("msgctxt"))) flush();
            current = m.captured(1);
            fields.insert(current, Unescape(m.captured(2).toUtf8()));
        } else if (const auto c = continued.match(line); c.hasMatch() && !current.isEmpty()) {
            fields[current] += Unescape(c.captured(1).toUtf8());
        }
    }
    flush();
    return entries;
}

QList<TUsedText> ProgramTexts() {
    QList<TUsedText> used;
    for (const char* folder : {"app", "sharing", "platform"}) {
        QDirIterator files(kSourceRoot + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString where = file.fileName().mid(kSourceRoot.size() + 1);
            used += TranslatedTexts(file.readAll(), where);
        }
    }
    return used;
}

} // namespace

// The reader finds the texts of every form of call the sources use, and only those.
TEST(ProgramTexts, TheSourceReaderFindsEachFormOfTranslationCall) {
    const QByteArray source = R"cpp(
QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }
// GetText(QStringLiteral("in a comment"))
/* Tr("in a block comment") */
void F(bool next, int n) {
    platform::GetText(QStringLiteral("Plain"));
    Tr("Helper's \"quoted\"\ttext");
    GetText(next ? QStringLiteral("Next one") : QStringLiteral("Previous one"));
    Tr("Joined " "over two literals");
    platform::NGetText(QStringLiteral("%1 file"), QStringLiteral("%1 files"), n).arg(n);
    GetText(Other("not a text of ours"));
    GetText(QString::fromUtf8(u8"Umlaut \xc3\xa4"));
    Translate("no call of ours");
    const int quote = '"'; int big = 1'000;
    GetText(QStringLiteral(R"(Raw "text")"));
    RuntimeText("Runtime \"%1\": %2", {name, Reason(error)});
}
)cpp";
    const QList<TUsedText> used = TranslatedTexts(source, QStringLiteral("x.cpp"));
    QStringList texts, plurals;
    for (const TUsedText& u : used) {
        texts << u.text;
        plurals << u.plural;
    }
    EXPECT_EQ(texts, (QStringList{"Plain", "Helper's \"quoted\"\ttext", "Next one", "Previous one",
                                  "Joined over two literals", "%1 file", QString::fromUtf8("Umlaut \xc3\xa4"),
                                  "Raw \"text\"", "Runtime \"%1\": %2"}));
    EXPECT_EQ(plurals.value(5), QStringLiteral("%1 files"));
    EXPECT_TRUE(plurals.value(0).isNull());
}

// The catalogue reader takes an entry as translated only when every form is filled in and it is
// not marked fuzzy; a comment or a msgid right after a msgstr begins the next entry.
TEST(ProgramTexts, TheCatalogueReaderKnowsWhatIsTranslated) {
    const QString file = QString::fromUtf8(::testing::TempDir().c_str()) + QStringLiteral("/coverage.po");
    {
        QFile po(file);
        ASSERT_TRUE(po.open(QIODevice::WriteOnly));
        po.write(R"po(msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "Done"
msgstr "Fertig"
# a note on the next one
msgid "Empty"
msgstr ""
msgid "Long "
"text"
msgstr ""
"Langer Text"

#, fuzzy
msgid "Unsure"
msgstr "Unsicher"

msgid "%1 file"
msgid_plural "%1 files"
msgstr[0] "%1 Datei"
msgstr[1] ""

msgctxt "menu"
msgid "Open"
msgstr "Öffnen"
)po");
    }
    const QHash<QString, TEntry> entries = ReadCatalogue(file);
    EXPECT_TRUE(entries.value("Done").translated);
    EXPECT_TRUE(entries.contains("Empty"));
    EXPECT_FALSE(entries.value("Empty").translated);
    EXPECT_TRUE(entries.value("Long text").translated);
    EXPECT_FALSE(entries.value("Unsure").translated);
    EXPECT_EQ(entries.value("%1 file").plural, QStringLiteral("%1 files"));
    EXPECT_FALSE(entries.value("%1 file").translated);
    EXPECT_FALSE(entries.contains("Open"));
    QFile::remove(file);
}

TEST(ProgramTexts, EveryTranslatableTextHasGermanAndFrenchEntries) {
    const QList<TUsedText> used = ProgramTexts();
    // The scan reached the sources: a text known to be there was found.
    ASSERT_TRUE(std::any_of(used.begin(), used.end(), [](const TUsedText& u) { return u.text == QLatin1String("Copy images"); }));
    for (const char* language : {"de", "fr"}) {
        const QHash<QString, TEntry> catalogue =
            ReadCatalogue(kSourceRoot + QStringLiteral("/locale/") + QLatin1String(language) + QStringLiteral("/default.po"));
        for (const TUsedText& u : used) {
            const auto entry = catalogue.constFind(u.text);
            const bool found = entry != catalogue.cend();
            EXPECT_TRUE(found && entry->translated)
                << language << ": \"" << u.text.toStdString() << "\" (" << u.where.toStdString() << ") "
                << (found ? "has no translation" : "is missing");
            if (found && !u.plural.isNull()) {
                EXPECT_EQ(entry->plural, u.plural) << language << ": \"" << u.text.toStdString() << "\" ("
                                                   << u.where.toStdString() << ") needs its plural forms";
            }
        }
    }
}
