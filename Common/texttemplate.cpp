/*
 * Builds text or file names from a pattern with bracketed macros. The constructor cuts the pattern
 * once into pieces: literal text, or an index into the macro list. The caller then sets each
 * macro's Value, where the Get methods can format a number or text by the macro's Format, and
 * Value() joins the pieces in order. In file name mode it also replaces forbidden characters and
 * dot-only names.
 */
#include "Common/texttemplate.h"

#include "Common/wordutils.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"

#include <QStringList>

#include <algorithm>

namespace common {

namespace {

// A format that is not a number gives 0, which means no padding and no cutting.
int FormatWidth(const QString& format) { return platform::StrToIntDef(format.toStdString(), 0); }

bool IsForbidden(QChar c, bool keepSlashes) {
    if (c.unicode() < 32) return true;
    switch (c.unicode()) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|':
        return true;
    case '/': case '\\':
        return !keepSlashes;
    default:
        return false;
    }
}

QString Sanitised(QString text, bool keepSlashes) {
    for (QChar& c : text)
        if (IsForbidden(c, keepSlashes)) c = QLatin1Char('_');
    return text;
}

// "." and ".." would name the folder itself or its parent: their dots become "_".
QString SafeComponent(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString(name.size(), QLatin1Char('_')) : name;
}

} // namespace

// ---- TMacro ------------------------------------------------------------------------------------

bool TMacro::IsName(const QString& S) const { return S.compare(Name, Qt::CaseInsensitive) == 0; }

QString TMacro::Get(int64_t AValue) const {
    const int width = std::min(FormatWidth(Format), TTemplate::MaxPadding);
    // The sign is removed in unsigned arithmetic, because the lowest int64_t has no positive
    // counterpart.
    QString digits = QString::number(AValue < 0 ? -static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue));
    const int sign = AValue < 0 ? 1 : 0;
    // The width counts the sign: -5 with width 4 gets two zeros and becomes "-005".
    if (digits.size() + sign < width) digits.prepend(QString(width - sign - digits.size(), QLatin1Char('0')));
    return sign ? QLatin1Char('-') + digits : digits;
}

// For text the width is a maximum: "Holiday" with format "3" gives "Hol", and shorter text is not
// padded.
QString TMacro::Get(const QString& AValue) const {
    const int width = FormatWidth(Format);
    return width > 0 ? AValue.left(width) : AValue;
}

QString TMacro::Source() const {
    return QLatin1Char('[') + Name + (Format.isEmpty() ? QString() : QLatin1Char(':') + Format) + QLatin1Char(']');
}

// ---- TTemplate ---------------------------------------------------------------------------------

TTemplate::TTemplate(const QString& Template, TTemplateOptions Options, const QString& Delimiters)
    : FOptions(Options) {
    static const QString kDefault = QStringLiteral("[]:");
    // Missing delimiters are filled in from the defaults by position: "<>" becomes "<>:".
    // Characters after the third are not used.
    const QString delimiters = Delimiters + kDefault.mid(std::min<qsizetype>(Delimiters.size(), 3));
    Brackets[0] = delimiters[0];
    Brackets[1] = delimiters[1];
    FormatDivider = delimiters[2];

    QString buffer;
    bool inMacro = false;
    for (QChar c : Template) {
        // Only the bracket that can end the current piece counts, so "[" inside a macro is
        // ordinary text. This also lets both brackets be the same character.
        if ((!inMacro && c == Brackets[0]) || (inMacro && c == Brackets[1])) {
            ClosePiece(buffer, inMacro);
            inMacro = !inMacro;
            buffer.clear();
        } else {
            buffer += c;
        }
    }
    ClosePiece(buffer, inMacro);  // an unclosed macro at the end is a macro all the same
}

void TTemplate::ClosePiece(const QString& Buffer, bool InMacro) {
    // Adjacent macros and "[]" leave an empty buffer, which makes no piece.
    if (Buffer.isEmpty()) return;
    if (!InMacro) {
        FTemplate.push_back({Buffer, -1});
        return;
    }
    TMacro macro;
    // Only the first divider splits, so "Date:yy:mm" gives the name "date" and the format "yy:mm".
    const qsizetype divider = Buffer.indexOf(FormatDivider);
    if (divider >= 0) {
        macro.Name = TrimBlanks(Buffer.left(divider)).toLower();
        macro.Format = TrimBlanks(Buffer.mid(divider + 1));
    } else {
        macro.Name = TrimBlanks(Buffer);
    }
    FMacro.push_back(macro);
    // The piece stores an index because adding macros may move the vector's elements.
    FTemplate.push_back({Brackets[0] + macro.Name + Brackets[1], static_cast<int>(FMacro.size() - 1)});
}

TMacro& TTemplate::GetMacro(int Index) {
    if (Index < 0 || Index >= Count()) throw platform::EListError::IndexOutOfBounds(Index);
    return FMacro[static_cast<size_t>(Index)];
}

const TMacro& TTemplate::GetMacro(int Index) const { return const_cast<TTemplate*>(this)->GetMacro(Index); }

void TTemplate::ClearValues() {
    // The parsed pattern stays, so one template can serve many items. A macro left without a value
    // adds nothing to the result.
    for (TMacro& macro : FMacro) macro.Value.clear();
}

QString TTemplate::Value() const {
    const bool fileName = FOptions.testFlag(TTemplateOptionsType::toFileName);
    const bool folders = fileName && FOptions.testFlag(TTemplateOptionsType::toAllowFolders);
    QString result;
    for (const TPiece& piece : FTemplate) {
        if (piece.Macro < 0) {
            result += fileName ? Sanitised(piece.Text, folders) : piece.Text;
        } else {
            // A value (a file name, an Exif text) never brings a separator of its own.
            const QString& value = FMacro[static_cast<size_t>(piece.Macro)].Value;
            result += fileName ? Sanitised(value, false) : value;
        }
    }
    if (!fileName) return result;
    // Dots are checked on the joined text, since a literal "." followed by the value "." makes
    // "..".
    if (!folders) return SafeComponent(result);
    // Folders from the pattern stay relative to the target: no leading "/", no empty, "." or ".." level.
    QStringList parts;
    // "/a/../b" becomes "a/__/b", and a result of slashes alone becomes empty.
    for (const QString& part : result.split(QLatin1Char('/'), Qt::SkipEmptyParts)) parts << SafeComponent(part);
    return parts.join(QLatin1Char('/'));
}

// "a/b:c" becomes "a_b_c" and ".." becomes "__"; an empty name stays empty.
QString SafeFileNameComponent(const QString& Name) { return SafeComponent(Sanitised(Name, false)); }

} // namespace common
