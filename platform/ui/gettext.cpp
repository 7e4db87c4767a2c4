/*
 * Reads .mo catalogues into hash tables and translates texts through them. TMoCatalog parses one
 * file with MoReader and publishes its entries as a shared constant block. TGnuGettext keeps the
 * language, the bound files and the catalogues read so far in one State under a read-write lock;
 * its lookups go through Catalog(), which reads a domain's file on first use. The free functions
 * work on CurrentInstance(), which is the override when one is set and DefaultInstance()
 * otherwise. A change of language empties the cache, and binding a domain to a file drops that
 * domain from it.
 */
#include "platform/ui/gettext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/rtl/codepage.h"
#include "platform/rtl/runtimetext.h"
#include "platform/ui/pluralforms.h"

namespace platform {

// ---------------------------------------------------------------- one catalogue

struct TMoCatalog::Entries {
    // Singular to its translation; a counted text has its first form here too, so a plain Lookup
    // of the singular finds it.
    QHash<QString, QString> map;
    QHash<QString, QStringList> plurals; // singular -> the forms of its translation
    TPluralRule rule;
};

namespace {

// A catalogue is small text; anything far larger is not one.
constexpr qint64 MaxCatalogBytes = 64 * 1024 * 1024;

// Reads the tables of a .mo image. Header() must succeed before String() is called: it finds the
// byte order and checks that both tables lie inside the data, while Word() checks no bounds. The
// reader only refers to the bytes, so they must outlive it.
class MoReader {
public:
    explicit MoReader(const QByteArray& data) : d(data) {}

    bool Header(uint32_t& count, uint32_t& originals, uint32_t& translations) {
        if (d.size() < 28) return false;
        // Read as little-endian first; if the magic number comes out with its bytes reversed, the
        // file was written big-endian and all further words are read that way.
        const uint32_t magic = Word(0, false);
        if (magic == 0x950412deu)
            bigEndian = false;
        else if (magic == 0xde120495u)
            bigEndian = true;
        else
            return false;
        if ((Word(4, bigEndian) >> 16) > 1) return false; // a major revision we do not know
        count = Word(8, bigEndian);
        originals = Word(12, bigEndian);
        translations = Word(16, bigEndian);
        // Each table entry is two 32-bit words, length and offset. With 3 strings and a table at
        // 28, the table ends at 28 + 24 = 52, which must not exceed the file size. The sums are
        // 64-bit so that huge values from the file cannot wrap past the check.
        const uint64_t tableBytes = uint64_t(count) * 8;
        return uint64_t(originals) + tableBytes <= Size() && uint64_t(translations) + tableBytes <= Size();
    }

    // String number index of the table at tableOffset; false when it lies outside the file.
    bool String(uint32_t tableOffset, uint32_t index, QByteArray& out) const {
        const uint64_t entry = uint64_t(tableOffset) + uint64_t(index) * 8;
        const uint32_t length = Word(entry, bigEndian);
        const uint32_t offset = Word(entry + 4, bigEndian);
        // The entry itself was covered by Header() for an index below count, but the length and
        // offset it holds are still unchecked file data.
        if (uint64_t(offset) + length > Size()) return false;
        out = d.mid(qsizetype(offset), qsizetype(length));
        return true;
    }

private:
    uint64_t Size() const { return uint64_t(d.size()); }
    uint32_t Word(uint64_t at, bool big) const {
        const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
        return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }

    const QByteArray& d;
    bool bigEndian = false;
};

// The first of the NUL-separated forms (the singular of a plural entry).
QByteArray FirstForm(const QByteArray& s) {
    const qsizetype nul = s.indexOf('\0');
    return nul < 0 ? s : s.left(nul);
}

// The declared charset only chooses between the two branches; its name is not passed on to the
// conversion.
QString Decode(const QByteArray& bytes, bool utf8) {
    if (utf8) return QString::fromUtf8(bytes);
    const std::string text = ForeignTextToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

bool TMoCatalog::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxCatalogBytes) {
        entries_.reset();
        return false;
    }
    return LoadFromData(file.readAll());
}

bool TMoCatalog::LoadFromData(const QByteArray& data) {
    // The old entries go first and the new ones are published only at the end, so a failure at any
    // point leaves an empty catalogue, never a half-read one.
    entries_.reset();
    MoReader reader(data);
    uint32_t count = 0, originals = 0, translations = 0;
    if (!reader.Header(count, originals, translations)) return false;

    auto entries = std::make_shared<Entries>();
    // UTF-8 is assumed until the header entry says otherwise. The header's original is the empty
    // string, which sorts first in a .mo file, so the charset is known before the texts that need
    // it are decoded.
    bool utf8 = true;
    QByteArray original, translation;
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader.String(originals, i, original) || !reader.String(translations, i, translation)) return false;
        const QByteArray key = FirstForm(original);
        if (key.isEmpty()) {
            // The header entry: its charset and plural rule.
            static const QRegularExpression charset(QStringLiteral("charset=([A-Za-z0-9_-]+)"));
            const QString header = QString::fromLatin1(translation);
            const auto match = charset.match(header);
            if (match.hasMatch()) {
                const QString name = match.captured(1).toLower();
                utf8 = name == QLatin1String("utf-8") || name == QLatin1String("utf8") || name == QLatin1String("ascii");
            }
            entries->rule.ParseHeader(header); // without one, English's rule
            continue;
        }
        const QByteArray value = FirstForm(translation);
        // Left out of the map, so that Lookup returns null and the caller shows the original text.
        if (value.isEmpty()) continue; // not translated yet
        const QString singular = Decode(key, utf8);
        entries->map.insert(singular, Decode(value, utf8));
        // FirstForm cut something off, so the original holds a NUL. For "file\0files" the key is
        // "file", and the translation is split at its NULs into one form per list index, the index
        // that FormFor() returns.
        if (key.size() < original.size()) { // a counted text: singular NUL plural
            QStringList forms;
            for (const QByteArray& form : translation.split('\0')) forms << Decode(form, utf8);
            entries->plurals.insert(singular, forms);
        }
    }
    entries_ = std::move(entries);
    return true;
}

QString TMoCatalog::Lookup(const QString& text) const {
    if (!entries_ || text.isEmpty()) return QString();
    return entries_->map.value(text);
}

QString TMoCatalog::LookupPlural(const QString& singular, uint64_t count) const {
    if (!entries_ || singular.isEmpty()) return QString();
    const auto found = entries_->plurals.constFind(singular);
    if (found == entries_->plurals.constEnd()) return QString();
    // With English's rule a count of 1 gives form 0 and a count of 5 gives form 1. The rule may
    // name more forms than this entry has, hence the size check below.
    const int form = entries_->rule.FormFor(count);
    // A form the catalogue left empty or out is not a translation.
    return form < found->size() && !found->at(form).isEmpty() ? found->at(form) : QString();
}

int TMoCatalog::Count() const { return entries_ ? int(entries_->map.size()) : 0; }

// ---------------------------------------------------------------- the translator

struct TGnuGettext::State {
    // Guards all fields below. Copies of a TGnuGettext share one State, so a change of language
    // through one of them shows in the others.
    mutable std::shared_mutex lock;
    QString localeFolder;
    QString language;
    QHash<QString, QString> boundFiles;           // domain -> catalogue file
    mutable QHash<QString, TMoCatalog> catalogs; // domain -> catalogue of the current language

    // The catalogue file of a domain in the current language; empty when there is none.
    QString CatalogFile(const QString& domain) const {
        // Takes no lock itself, so the caller must hold it. A bound file is returned without a
        // check that it exists; if it cannot be read, the domain has an empty catalogue.
        if (auto bound = boundFiles.find(domain); bound != boundFiles.end()) return bound.value();
        QStringList candidates{language};
        // "pt_BR" gives the candidates "pt_BR" and "pt"; the first whose file exists wins.
        const qsizetype cut = language.indexOf(QLatin1Char('_'));
        if (cut > 0) candidates << language.left(cut);
        for (const QString& code : candidates) {
            const QString file = localeFolder + QLatin1Char('/') + code + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo");
            if (QFileInfo(file).isFile()) return file;
        }
        return QString();
    }
};

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" mean no translation.
QString CodeFromLocaleName(QString name) {
    // LANGUAGE may hold a list such as "de:fr"; only its first entry counts.
    name = name.section(QLatin1Char(':'), 0, 0);
    name = name.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) return QStringLiteral("en");
    return name;
}

QString UserLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        const QString code = CodeFromLocaleName(value);
        // An unset or empty variable passes the choice to the next one, but "C" becomes "en" and
        // ends the search: LC_ALL=C gives "en" whatever LANG says.
        if (!code.isEmpty()) return code;
    }
    return QStringLiteral("en");
}

} // namespace

TGnuGettext::TGnuGettext(const QString& localeFolder) : state_(std::make_shared<State>()) {
    state_->localeFolder = localeFolder;
    state_->language = UserLanguage();
}

QString TGnuGettext::LocaleFolder() const {
    std::shared_lock guard(state_->lock);
    return state_->localeFolder;
}

QString TGnuGettext::GetText(const QString& text) const { return DGetText(QStringLiteral("default"), text); }

QString TGnuGettext::DGetText(const QString& domain, const QString& text) const {
    const QString translated = Catalog(domain).Lookup(text);
    // The test is for null, the sign that the catalogue has no translation.
    return translated.isNull() ? text : translated;
}

QString TGnuGettext::NGetText(const QString& singular, const QString& plural, uint64_t count) const {
    return DNGetText(QStringLiteral("default"), singular, plural, count);
}

QString TGnuGettext::DNGetText(const QString& domain, const QString& singular, const QString& plural,
                               uint64_t count) const {
    const QString translated = Catalog(domain).LookupPlural(singular, count);
    if (!translated.isNull()) return translated;
    // Without a translation the source texts are taken as English, so 0 takes the plural.
    return count == 1 ? singular : plural;
}

// Returns a copy, which shares the entries. The caller can go on using it without the lock even if
// UseLanguage() clears the cache meanwhile.
TMoCatalog TGnuGettext::Catalog(const QString& domain) const {
    State& s = *state_;
    {
        std::shared_lock guard(s.lock);
        const auto& catalogs = std::as_const(s.catalogs); // readers share the lock: no detaching call
        if (auto found = catalogs.find(domain); found != catalogs.end()) return *found;
    }
    std::unique_lock guard(s.lock);
    // Looked up again because another thread may have added the domain between the release of the
    // shared lock and the taking of this one.
    auto found = s.catalogs.find(domain);
    if (found == s.catalogs.end()) {
        TMoCatalog catalog;
        const QString file = s.CatalogFile(domain);
        if (!file.isEmpty()) catalog.LoadFromFile(file); // a damaged catalogue translates nothing
        // Stored even when empty, so a domain without a catalogue does not go to the disk for each
        // text. A file added later is noticed only after a language change or a new binding.
        found = s.catalogs.insert(domain, catalog);
    }
    return *found;
}

void TGnuGettext::BindTextDomainToFile(const QString& domain, const QString& fileName) {
    std::unique_lock guard(state_->lock);
    state_->boundFiles.insert(domain, fileName);
    // Makes the next lookup read the new file instead of the cached catalogue.
    state_->catalogs.remove(domain);
}

QStringList TGnuGettext::GetListOfLanguages(const QString& domain) const {
    std::shared_lock guard(state_->lock);
    QStringList codes;
    // Looks only at the locale folder; files bound to a domain do not count.
    const QDir folder(state_->localeFolder);
    for (const QString& code : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo(folder.filePath(code + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo"))).isFile())
            codes << code;
    return codes;
}

QString TGnuGettext::GetCurrentLanguage() const {
    std::shared_lock guard(state_->lock);
    return state_->language;
}

void TGnuGettext::UseLanguage(const QString& code) {
    std::unique_lock guard(state_->lock);
    const QString language = CodeFromLocaleName(code);
    // Compared after normalising, so "de_DE.UTF-8" while "de_DE" is current keeps the catalogues
    // already read.
    if (language == state_->language) return;
    state_->language = language;
    state_->catalogs.clear(); // read again on first use in the new language
}

namespace {
// Null means no override, and CurrentInstance() then falls back to DefaultInstance().
std::atomic<TGnuGettext*> gOverride{nullptr};

// The runtime layer's texts take the language of the program's own.
std::string RuntimeLookup(const char* text) { return GetText(QString::fromUtf8(text)).toStdString(); }
} // namespace

TGnuGettext& DefaultInstance() {
    // The static's initialiser runs once even with several threads calling, so the lookup is
    // registered here a single time, after the instance is built.
    static TGnuGettext& instance = []() -> TGnuGettext& {
        static TGnuGettext made(QCoreApplication::applicationDirPath() + QStringLiteral("/locale"));
        SetRuntimeTextLookup(RuntimeLookup);
        return made;
    }();
    return instance;
}

TGnuGettext& CurrentInstance() {
    TGnuGettext* other = gOverride.load(std::memory_order_acquire);
    return other ? *other : DefaultInstance();
}

QString GetText(const QString& text) { return CurrentInstance().GetText(text); }

QString NGetText(const QString& singular, const QString& plural, uint64_t count) {
    return CurrentInstance().NGetText(singular, plural, count);
}

// Keeps the instance that was in force before, so overrides can nest; they must end in reverse
// order, and the given instance must outlive this object.
TTranslationOverride::TTranslationOverride(TGnuGettext& gettext)
    : previous_(gOverride.exchange(&gettext, std::memory_order_acq_rel)) {
    // Needed here as well, since DefaultInstance() may not have run yet. RuntimeLookup goes
    // through CurrentInstance(), so the runtime layer's texts follow the override too.
    SetRuntimeTextLookup(RuntimeLookup);
}

// Only the instance is put back. The registered lookup can stay, because it asks for the current
// instance at each call.
TTranslationOverride::~TTranslationOverride() { gOverride.store(previous_, std::memory_order_release); }

} // namespace platform
