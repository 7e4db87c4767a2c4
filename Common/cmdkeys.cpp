/*
 * Turns a command line into property assignments on an owner object and prints help from the same
 * key list. Keys are registered first; ProcessCommandLine then hands their typed forms to the
 * parser, which yields name=value lines. ApplyLines feeds these to SetKeyValue, first those of an
 * option file, then those of the command line, so the command line wins. SetKeyValue finds the
 * record, follows a dotted name to the object that has the property, and converts the text through
 * the record's format or the property's kind. The help methods walk the same records in the order
 * of registration.
 */
#include "Common/cmdkeys.h"

#include "Common/cmdparser.h"
#include "Common/fileutils.h"
#include "Common/translate.h"
#include "Common/wordutils.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace common {

namespace {

const QString kCR = QStringLiteral("\r");
// The suffix that turns a switch off. The keys given to the parser and the matching in SetKeyValue
// both build on it, so the two agree on what "-r:off" means.
const QString kOff = QStringLiteral(":off");

// Help texts may carry markup written with braces: "{b}bold{/b}".
QString HelpHtml(const QString& text) {
    // The text is translated with its braces still in place, so a translation is looked up by the
    // braced form and may carry such markup itself.
    QString s = Translate(text);
    s.replace(QLatin1Char('{'), QLatin1Char('<')).replace(QLatin1Char('}'), QLatin1Char('>'));
    return HtmlEscape(s, true);
}

// The link names the running binary itself, so a program started through a symbolic link shows the
// name of the link's target in the help.
QString ProgramFileName() { return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName(); }

// The key as typed: the first word of the short name ("size" of "size <w>x<h>").
QString TypedKey(const QString& shortName) { return ExtractWord(shortName, 1, TCharSet(" <")); }

QString StrippedShortName(const QString& shortName) {
    // The help puts its own "-" before the name, so "-r" and "q" both have to arrive here without
    // one; "--r" also becomes "r".
    qsizetype i = 0;
    while (i < shortName.size() && (shortName[i] == u'-' || shortName[i] == u'/' || shortName[i] == u'\\')) ++i;
    return shortName.mid(i);
}

std::pair<QString, QString> SplitNameValue(const QString& line) {
    // Only the first "=" separates, so a value may contain more of them: "a=b=c" gives the name
    // "a" and the value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return {};  // a line without "=" names nothing
    return {line.left(eq), line.mid(eq + 1)};
}

// The option file: lines of name=value in UTF-8, with or without a byte-order mark.
QStringList ReadOptionFile(const QString& fileName) {
    platform::TMemoryStream data;
    data.LoadFromFile(QFile::encodeName(fileName).toStdString());
    QByteArray bytes(reinterpret_cast<const char*>(data.Memory()), static_cast<qsizetype>(data.GetSize()));
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return SplitLines(QString::fromUtf8(bytes));
}

// A number of a command line or an option file: blanks and the locale's thousands separator go,
// unless that separator is "." or ",", which are always taken as the decimal separator. "2.5" is
// 2.5 under every locale (removing a German "." first made it 25).
std::optional<double> ReadLocaleFloat(QString text) {
    // Where the locale groups digits with an apostrophe, "1'500" written with that same character
    // is read as 1500. Text that is no number gives an empty result, which SetKeyValue reports as
    // an invalid value.
    const QString group = QLocale().groupSeparator();
    text.remove(QLatin1Char(' '));
    if (!group.isEmpty() && group != QLatin1String(".") && group != QLatin1String(",")) text.remove(group);
    return platform::ParseFloat(text.toStdString());
}

} // namespace

// ---- TPropertyFormat -----------------------------------------------------------------------------

QString TPropertyFormat::GetDescription(const TPropertyRecord& Record) const {
    return HelpHtml(Record.Description.isEmpty() ? Record.ShortName : Record.Description);
}

void TPropertyFormat::Add(const QVariant& Value, const QString& LongName, const QString& ShortName,
                          const QString& Description) {
    FList.push_back({Value, LongName, ShortName, Description});
}

QVariant TPropertyFormat::Convert(const QString& Name) const {
    // The first match in the order of adding wins. A name without a record passes through as text,
    // so the property decides whether to accept it; CanConvert tells the two cases apart.
    for (const TPropertyRecord& r : FList)
        if (TextEquals(r.LongName, Name) || TextEquals(r.ShortName, Name)) return r.Value;
    return QVariant(Name);
}

void TPropertyFormat::Remove(const QVariant& Value) {
    auto it = std::find_if(FList.begin(), FList.end(), [&](const TPropertyRecord& r) { return r.Value == Value; });
    if (it != FList.end()) FList.erase(it);
}

bool TPropertyFormat::CanConvert(const QString& Name) const {
    return std::any_of(FList.begin(), FList.end(), [&](const TPropertyRecord& r) {
        return TextEquals(r.LongName, Name) || TextEquals(r.ShortName, Name);
    });
}

QString TPropertyFormat::GetName(const QVariant& Value, bool bLong) const {
    // Text matches only records that hold text, ignoring case; other types use the equality of
    // QVariant. A value without a record gives an empty name.
    const bool text = Value.typeId() == QMetaType::QString;
    for (const TPropertyRecord& r : FList) {
        const bool same = text ? r.Value.typeId() == QMetaType::QString &&
                                     r.Value.toString().compare(Value.toString(), Qt::CaseInsensitive) == 0
                               : r.Value == Value;
        if (same) return bLong ? r.LongName : r.ShortName;
    }
    return {};
}

QString TPropertyFormat::GetHelp() const {
    QString html = QStringLiteral("<UL style=\"list-style: none\">");
    for (const TPropertyRecord& r : FList)
        html += QStringLiteral("<li><font color=Navy><b>  ") + r.ShortName + QStringLiteral("</b></font> - ") +
                GetDescription(r);
    return html + QStringLiteral("</UL>");
}

QString TPropertyFormat::GetTextHelp() const {
    QStringList names;
    for (const TPropertyRecord& r : FList) names << r.ShortName;
    // Records with the short names "lo" and "hi" give "{ lo, hi }".
    return QStringLiteral("{ ") + names.join(QStringLiteral(", ")) + QStringLiteral(" }") + kCR;
}

// ---- TCommandKeys --------------------------------------------------------------------------------

TCommandKeys::TCommandKeys(TPublished* Owner) : FOwner(Owner) {}

PCommandRecord TCommandKeys::Add(const QString& LongName, const QString& ShortName, const QString& Description,
                                 std::shared_ptr<TPropertyFormat> Format, void* UserData) {
    auto record = std::make_unique<TCommandRecord>();
    record->LongName = LongName;
    record->ShortName = ShortName;
    record->Description = Description;
    record->Format = std::move(Format);
    record->UserData = UserData;
    // Records are held by pointer, so the one returned here stays valid while FList grows.
    // Duplicate names are not checked: lookups take the record added first.
    FList.push_back(std::move(record));
    return FList.back().get();
}

void TCommandKeys::AddExample(const QString& Example, int CustomData) { FExamples.emplace_back(Example, CustomData); }

PCommandRecord TCommandKeys::GetCommands(int Index) const {
    if (Index < 0 || Index >= CommandCount()) throw platform::EListError::IndexOutOfBounds(Index);
    return FList[static_cast<size_t>(Index)].get();
}

PCommandRecord TCommandKeys::FindCommand(const QString& Key) const {
    // The whole short name is compared: a key added as "size <w>x<h>" is not found by "size" here,
    // whereas SetKeyValue accepts that typed form.
    for (const auto& r : FList)
        if (TextEquals(r->LongName, Key) || TextEquals(r->ShortName, Key)) return r.get();
    return nullptr;
}

bool TCommandKeys::KeyExists(const QString& ShortName, const QString& LongName) const {
    // After processing, FParams holds the lines of the command line only, so a key met just in the
    // option file does not count. The name must match whole: "-r:off" does not answer to "-r".
    for (const QString& line : FParams) {
        const QString name = SplitNameValue(line).first;
        if (TextEquals(name, ShortName) || (!LongName.isEmpty() && TextEquals(name, LongName))) return true;
    }
    return false;
}

QString TCommandKeys::ExpandValue(const QString& Value) {
    if (!Value.contains(QLatin1Char('\\'))) return Value;
    QString out;
    out.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        // Both characters of an escape are consumed, so the second backslash of a pair cannot
        // begin another escape: two backslashes and an "n" give one backslash and "n". A backslash
        // before another character, or at the end, stays as it is.
        if (Value[i] == u'\\' && i + 1 < Value.size() && (Value[i + 1] == u'\\' || Value[i + 1] == u'n')) {
            out += Value[i + 1] == u'n' ? QChar(u'\n') : QChar(u'\\');
            ++i;
        } else {
            out += Value[i];
        }
    }
    return out;
}

TPublished* TCommandKeys::FindPropertyOwner(const QString& Path) const {
    TPublished* object = FOwner;
    for (const QString& part : Path.split(QLatin1Char('.'))) {
        if (!object) return nullptr;
        const TPropertyInfo* info = object->Properties().Find(part);
        // With "Jpeg.Quality", "Jpeg" is an object property and is entered; "Quality" is not one,
        // so the walk ends and returns the Jpeg object, on which SetKeyValue then looks up
        // "Quality".
        if (!info || info->Kind != TPropertyKind::pkObject) break;
        object = info->Object(*object);
    }
    return object;
}

bool TCommandKeys::IsSwitch(const TCommandRecord& Record) const { return Record.ShortName.startsWith(QLatin1Char('-')); }

QString TCommandKeys::FormatExample(const QString& Example, int CustomData) const {
    (void)CustomData;
    // An override may return an empty text to leave an example out, since GetHelp skips empty
    // lines. CustomData is there for such overrides.
    return QLatin1Char(' ') + ProgramFileName() + QLatin1Char(' ') + Example;
}

void TCommandKeys::ApplyLines(bool expand) {
    // The hook runs once per pass, thus twice when an option file is read.
    DoBeforeApply();
    // SetKeyValue may be overridden to look at Params, so walk a copy.
    const QStringList lines = FParams;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ParamNumber = static_cast<int>(i);
        const auto [name, value] = SplitNameValue(lines[i]);
        SetKeyValue(name, expand ? ExpandValue(value) : value);
    }
}

bool TCommandKeys::ProcessCommandLine(const QString& Cmd) {
    Clear();
    QStringList keys;
    for (const auto& r : FList) {
        const QString key = TypedKey(r->ShortName);
        keys << key;
        // A switch needs its ":off" form listed too, so that the parser is given both spellings as
        // keys.
        if (r->ShortName.startsWith(QLatin1Char('-'))) keys << key + kOff;
    }
    AddParserKeys(keys);

    TCmdParser parser(Cmd, keys);
    parser.Execute();

    for (const QString& line : parser.Params()) {
        const auto [name, value] = SplitNameValue(line);
        // The first OptionFile entry is the one read. The entry also remains among the command
        // line's parameters, so SetKeyValue receives it in the second pass and needs a record or
        // an override that accepts it.
        if (name.compare(QLatin1String("OptionFile"), Qt::CaseInsensitive) != 0) continue;
        FParams = ReadOptionFile(value);
        // Escapes are expanded for the file's values only; those of the command line are applied
        // as the parser gave them.
        ApplyLines(true);
        break;
    }

    // From here Params shows the command line again. An exception from a key in either pass leaves
    // the values assigned before it in place and skips DoAfterProcess.
    FParams = parser.Params();
    UnknowParams = parser.UnknowParams;
    ApplyLines(false);
    DoAfterProcess();
    return !parser.Params().isEmpty();
}

void TCommandKeys::SetKeyValue(const QString& Key, const QString& Value) {
    // An empty key comes from a line without "=", such as a blank line in an option file, and is
    // skipped without an error.
    if (Key.isEmpty() || !FOwner) return;
    // Handled before the search, so it works without a registered record.
    if (TextEquals(Key, QStringLiteral("-nogui"))) {
        SetPropValue(*FOwner, QStringLiteral("NoGUI"), true);
        return;
    }

    const TCommandRecord* record = nullptr;
    for (const auto& r : FList) {
        const QString typed = TypedKey(r->ShortName);
        // For "size <w>x<h>" the typed form is "size", so the long name, the full short name and
        // "size" all lead to this record, as do the last two with ":off" added.
        if (TextEquals(r->LongName, Key) || TextEquals(r->ShortName, Key) || TextEquals(r->ShortName + kOff, Key) ||
            TextEquals(typed, Key) || TextEquals(typed + kOff, Key)) {
            record = r.get();
            break;
        }
    }
    if (!record) throw EInvalidCommandKey(("Invalid command key name " + Key).toStdString());

    TPublished* object = record->LongName.contains(QLatin1Char('.')) ? FindPropertyOwner(record->LongName) : FOwner;
    // A missing object on the dotted path means the key is ignored, not reported.
    if (!object) return;
    // The last part of the path: "Quality" for "Jpeg.Quality", or the whole name when it has no
    // dot.
    const QString propertyName = record->LongName.section(QLatin1Char('.'), -1);

    try {
        const TPropertyInfo* info = object->Properties().Find(propertyName);
        if (!info) throw EPropertyError("Unknown property " + propertyName.toStdString());

        if (Value.isEmpty() && info->IsEnumerated()) {
            // "-r" gives true and "-r:off" gives false. The comparison with ShortName keeps a key
            // whose registered name itself ends in ":off" from counting as turned off.
            const bool on = !(Key != record->ShortName && Key.endsWith(kOff, Qt::CaseInsensitive));
            try {
                // An enumeration is tried with the names True and False. If it refuses them, the
                // empty value goes on to the general conversion below.
                if (info->Kind == TPropertyKind::pkBoolean) SetPropValue(*object, *info, on);
                else SetPropValue(*object, *info, on ? QStringLiteral("True") : QStringLiteral("False"));
                return;
            } catch (const EPropertyError&) {
                // not an on/off enumeration: take the value as it is below
            }
        }

        if (info->Kind == TPropertyKind::pkSet) {
            QString text = Value;
            // The brackets are optional: "[a,c]" and "a,c" give the same set.
            if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) text = text.mid(1, text.size() - 2);
            uint bits = 0;
            for (const QString& item : text.split(QLatin1Char(','))) {
                const QString trimmed = TrimBlanks(item);
                const QString name = record->Format ? record->Format->Convert(trimmed).toString() : trimmed;
                // The element's position is its bit: with the elements A, B and C, "a,c" gives 1 +
                // 4 = 5. The limit of 32 is the width of bits, beyond which the shift would be
                // undefined. A name that matches no element adds no bit.
                for (qsizetype e = 0; e < info->ElementNames.size() && e < 32; ++e) {
                    if (TextEquals(info->ElementNames[e], name)) bits |= 1u << e;
                }
            }
            SetPropValue(*object, *info, bits);
            return;
        }

        QVariant v = record->Format ? record->Format->Convert(Value) : QVariant(Value);
        // A format may already supply a double, which is used as it is; anything else is read as
        // text by the locale rules of ReadLocaleFloat.
        if (info->Kind == TPropertyKind::pkFloat && v.typeId() != QMetaType::Double) {
            const auto number = ReadLocaleFloat(v.toString());
            if (!number) throw EPropertyError("not a number");
            v = *number;
        }
        SetPropValue(*object, *info, v);
    } catch (const EPropertyError&) {
        // Property errors are turned into one type that names the key and the value, so callers
        // need not know about EPropertyError. This includes a record whose long name is no
        // property of the object.
        throw EInvalidCommandKeyValue(("invalid value \"" + Value + "\" for key " + Key).toStdString());
    }
}

QString TCommandKeys::GetHelp(bool Clipboard) const {
    const QString cr = kCR;
    QString html = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    html += QStringLiteral(
        "<SCRIPT LANGUAGE=\"JavaScript\">function Toggle(node){ if (node.nextSibling.style.display == 'none'){if "
        "(node.children.length > 0){if (node.children.item(0).tagName == \"IMG\"){node.children.item(0).src = "
        "\"minus.gif\";}}node.nextSibling.style.display = '';}else{if (node.children.length > 0){if "
        "(node.children.item(0).tagName == \"IMG\"){node.children.item(0).src = \"plus.gif\";}}"
        "node.nextSibling.style.display = 'none';}}</SCRIPT>");
    // Usage is inserted without escaping, so it must be HTML already, as its default with "&lt;"
    // is.
    html += QStringLiteral("<basefont face=\"Calibri\"><b>") + HelpHtml(QStringLiteral("Usage:")) + QStringLiteral("</b> ") +
            ProgramFileName() + Usage;
    html += QStringLiteral("<BR><font color=maroon>") +
            HelpHtml(QStringLiteral("If you have a path with spaces use quotation marks.")) + QStringLiteral("</font>") +
            cr + GetHelpHeader();
    html += QStringLiteral("<P><b>") + HelpHtml(QStringLiteral("Options:")) + QStringLiteral("</b>") + cr +
            QStringLiteral("<UL style=\"list-style: none\">") + cr;
    for (const auto& r : FList) {
        if (!IsVisible(*r)) continue;
        QString name = StrippedShortName(r->ShortName);
        if (IsSwitch(*r)) name += QStringLiteral("<font color=gray>:off</font>");
        // The toggle is shown only for keys with a value list, and left out for the clipboard.
        const QString toggle = !r->Format || Clipboard
                                   ? QString()
                                   : QStringLiteral("<A onClick=\"Toggle(this)\" style=\"cursor: hand\"><IMG SRC=\"minus.gif\">");
        html += QStringLiteral("<li>") + toggle + QStringLiteral("<font color=Navy><b> -") + name +
                QStringLiteral("</b></font> - ") + HelpHtml(r->Description) + QStringLiteral("</li>") + cr;
        if (!r->Comment.isEmpty())
            html += QStringLiteral("<br><font color=gray>") + Translate(r->Comment) + QStringLiteral("</font>") + cr;
        // The script shows and hides the anchor's next sibling, so the DIV has to follow "</A>"
        // directly; text between them would become the sibling instead.
        if (!toggle.isEmpty()) html += QStringLiteral("</A><DIV>");
        if (r->Format) html += r->Format->GetHelp() + QStringLiteral("</DIV>");
    }
    html += QStringLiteral("</UL>") + cr;

    QStringList examples;
    for (const auto& [example, data] : FExamples) {
        const QString line = FormatExample(example, data);
        if (!line.isEmpty()) examples << QStringLiteral("<li>") + line;
    }
    if (!examples.isEmpty())
        html += QStringLiteral("<p><b>") + HelpHtml(QStringLiteral("Examples:")) + QStringLiteral("</b><UL>") +
                examples.join(QStringLiteral("<br>")) + QStringLiteral("</UL>") + cr;
    return html;
}

QString TCommandKeys::GetTextHelp() const {
    const QString lineBreak = QStringLiteral("\n");
    QString text = QStringLiteral("Options:") + lineBreak;
    // The longest visible name sets the column, counted in tab stops of 8. With a width of 12, a
    // name of 12 characters gets 0 / 8 + 1 = 1 tab and one of 3 gets 9 / 8 + 1 = 2; after the
    // leading "  -" both descriptions begin at column 16.
    qsizetype width = 0;
    for (const auto& r : FList)
        if (IsVisible(*r)) width = std::max(width, StrippedShortName(r->ShortName).size());
    for (const auto& r : FList) {
        if (!IsVisible(*r)) continue;
        const QString name = StrippedShortName(r->ShortName);
        // Keys are typed with "-" on this system ("/" begins a path).
        text += QStringLiteral("  -") + name + QString((width - name.size()) / 8 + 1, QLatin1Char('\t')) + r->Description;
        if (!r->Comment.isEmpty()) text += lineBreak + r->Comment + lineBreak;
        if (r->Format) text += r->Format->GetTextHelp();
        text += lineBreak;
    }
    // Names and descriptions are written for the HTML page, so their angle brackets are turned
    // back once the whole text is joined. Other entities stay as they are.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return text;
}

QString TCommandKeys::GetOptions() const {
    QString html = QStringLiteral("<UL>");
    if (FOwner) {
        for (const auto& r : FList) {
            const TPropertyInfo* info = FOwner->Properties().Find(r->LongName);
            // Keys whose long name is not found on the owner, and properties that cannot be read,
            // are left out.
            if (!info || !info->Read) continue;
            // With a format the value appears under its long name, and as nothing after the "="
            // when no record holds it.
            const QString value = r->Format ? r->Format->GetName(GetPropValue(*FOwner, *info), true)
                                            : GetPropText(*FOwner, *info);
            html += QStringLiteral("<li>  ") + r->LongName + QLatin1Char('=') + value;
        }
    }
    return html + QStringLiteral("</UL>");
}

} // namespace common
