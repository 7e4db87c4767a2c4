/*
 * Decides which files are kept, by two independent means. TFileFilter looks the extension up in a
 * hash built from a list and turns to a handler for the ones it rejects. TRegExFileFilter turns
 * its masks or literal names into one regular expression per list, compiles it once with PCRE2,
 * and then runs it against each name. Text goes through Escape, then JoinAlternatives, then
 * TPattern, so a bad expression shows up as an exception at construction and not while files are
 * being tested.
 */
#include "Common/filefilter.h"

#include "Common/strparse.h"
#include "platform/rtl/exception.h"

// Must stand before the include: pcre2.h maps its generic function names to the 8-bit library by
// it, which is why patterns and subjects are converted to UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace common {

// ---- TFileFilter ----------------------------------------------------------------------------

QStringView FileExtOf(QStringView fileName) {
    // Scans from the end and stops at the first "/", so a dot in a folder name does not count:
    // "/a.b/c" gives an empty view. The result points into fileName's text and lives no longer
    // than that text.
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        if (fileName[i] == u'.') return fileName.mid(i);
        if (fileName[i] == u'/') break;
    }
    return {};
}

TFileFilter::TFileFilter(const QString& ext) { SetExt(ext); }

void TFileFilter::SetExt(const QString& value) {
    hash_.Clear();
    ext_ = value;
    hash_.LoadFileMask(value);
}

bool TFileFilter::IsValidExt(QStringView ext) const {
    return hash_.Count() == 0 || hash_.Exists(ext);
}

bool TFileFilter::IsValidFile(const QString& fileName) const {
    bool valid = IsValidExt(FileExtOf(fileName));
    if (!valid && OnCustomFilter) {
        // Starts as a refusal, so a handler that leaves accept alone keeps the file out.
        bool accept = false;
        OnCustomFilter(fileName, accept);
        valid = accept;
    }
    return valid;
}

// ---- TRegExFileFilter -----------------------------------------------------------------------

class TRegExFileFilter::TPattern {
public:
    explicit TPattern(const QString& expression) {
        const QByteArray utf8 = expression.toUtf8();
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), utf8.size(), PCRE2_UTF, &error,
                              &offset, context);
        pcre2_compile_context_free(context);
        if (!code_) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            // The destructor does not run after this throw, but code_ is null and match_ not yet
            // created, so nothing is left to free. The offset counts UTF-8 bytes, not characters
            // of the mask.
            throw platform::Exception(std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                                      std::to_string(offset));
        }
        match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    ~TPattern() {
        pcre2_match_data_free(match_);
        pcre2_code_free(code_);
    }
    TPattern(const TPattern&) = delete;
    TPattern& operator=(const TPattern&) = delete;

    // A non-empty match anywhere in the subject.
    bool Matches(const QString& subject) const {
        const QByteArray utf8 = subject.toUtf8();
        // PCRE2_NOTEMPTY matters for a list without items: its expression is a bare "(?i)", which
        // would otherwise match every name with an empty string. Negative results, errors
        // included, count as no match.
        return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(utf8.constData()), utf8.size(), 0, PCRE2_NOTEMPTY,
                           match_, nullptr) >= 0;
    }

private:
    pcre2_code* code_ = nullptr;
    // Written to by each match, even though Matches is const, so one pattern must not be used by
    // two threads at once.
    pcre2_match_data* match_ = nullptr;
};

namespace {

// Every character that means something in an expression, "+" included, is taken literally;
// with wildcards, "*" and "?" become ".*" and ".".
QString Escape(const QString& mask, bool wildcards) {
    static const QString special = QStringLiteral("$().[\\]^{|}+*?");
    QString out;
    // A character grows to two at most (".*" or a backslash and itself).
    out.reserve(mask.size() * 2);
    for (QChar c : mask) {
        if (wildcards && c == u'*')
            out += QStringLiteral(".*");
        else if (wildcards && c == u'?')
            out += u'.';
        else {
            if (special.contains(c)) out += u'\\';
            out += c;
        }
    }
    return out;
}

QString JoinAlternatives(const QStringList& escaped) {
    QString text = QStringLiteral("(?i)");
    for (const QString& item : escaped) text += QStringLiteral("((") + item + QStringLiteral(")$)|");
    // Drops the last "|", which would add an empty alternative; a text of 4 characters is the bare
    // "(?i)".
    if (text.size() > 4) text.chop(1);
    return text;
}

} // namespace

// "jpg;IMG_0001.*" becomes "(?i)((.*\.jpg)$)|((IMG_0001\..*)$)".
QString TRegExFileFilter::MasksToRegEx(const QString& masks) {
    QStringList escaped;
    for (const QString& item : StringParser(masks, u';'))
        escaped << Escape(item.contains(u'.') ? item : QStringLiteral("*.") + item, true);
    return JoinAlternatives(escaped);
}

TRegExFileFilter::TRegExFileFilter(const QString& filter, const QString& exclude) {
    auto compile = [](const QString& masks) -> std::unique_ptr<TPattern> {
        // Without this shortcut "*" would become "*.*" and reject names that have no dot.
        if (masks == u"*" || masks == u"*.*" || masks.trimmed().isEmpty()) return nullptr;
        return std::make_unique<TPattern>(MasksToRegEx(masks));
    };
    filter_ = compile(filter);
    exclude_ = compile(exclude);
}

TRegExFileFilter TRegExFileFilter::ForLiteralNames(const QStringList& names) {
    QStringList escaped;
    // Bypasses MasksToRegEx, so a name is neither split at ";" nor given a "*." prefix.
    for (const QString& name : names)
        if (!name.isEmpty()) escaped << Escape(name, false);
    TRegExFileFilter result;
    if (!escaped.isEmpty()) result.filter_ = std::make_unique<TPattern>(JoinAlternatives(escaped));
    return result;
}

// Defaulted here and not in the header, because unique_ptr needs the complete TPattern to delete
// it.
TRegExFileFilter::~TRegExFileFilter() = default;
TRegExFileFilter::TRegExFileFilter(TRegExFileFilter&&) noexcept = default;
TRegExFileFilter& TRegExFileFilter::operator=(TRegExFileFilter&&) noexcept = default;

bool TRegExFileFilter::IsValidFile(const QString& fileName) const {
    bool result = true;
    if (filter_) result = filter_->Matches(fileName);
    if (result && exclude_) result = !exclude_->Matches(fileName);
    return result;
}

} // namespace common
