/*
 * Answers each lookup from GetText or else from a Qt catalogue picked by the language current at
 * that moment, so both languages' catalogues stay loaded after a switch.
 */
#include "platform/ui/qttexts.h"

#include "platform/ui/gettext.h"

#include <QLibraryInfo>

namespace platform {

TQtTextTranslator::TQtTextTranslator(QObject* parent, const QString& qtCatalogueFolder)
    : QTranslator(parent),
      folder_(qtCatalogueFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qtCatalogueFolder) {}

TQtTextTranslator::~TQtTextTranslator() = default;

QString TQtTextTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                     int n) const {
    if (!sourceText || !*sourceText) return {};
    const QString source = QString::fromUtf8(sourceText);
    const QString text = GetText(source);
    // GetText sees neither context nor n. An answer equal to the source counts as untranslated and
    // goes on to Qt's catalogue.
    if (text != source) return text;
    if (const QTranslator* qt = QtCatalogue(CurrentInstance().GetCurrentLanguage()))
        return qt->translate(context, sourceText, disambiguation, n);
    return {};  // a null answer lets Qt use its own text
}

const QTranslator* TQtTextTranslator::QtCatalogue(const QString& language) const {
    if (language.isEmpty()) return nullptr;
    // Held through the load too, so two threads cannot load one language twice.
    const std::lock_guard<std::mutex> guard(lock_);
    auto found = catalogues_.find(language);
    if (found == catalogues_.end()) {
        auto catalogue = std::make_unique<QTranslator>();
        // "pt_BR" falls back to "pt"; English has no catalogue and keeps Qt's texts.
        if (!catalogue->load(QStringLiteral("qtbase_") + language, folder_)) catalogue.reset();
        // A failed load is stored as null, so later lookups don't try the disk again.
        found = catalogues_.emplace(language, std::move(catalogue)).first;
    }
    // Usable after the lock is released: entries are never erased or replaced.
    return found->second.get();
}

} // namespace platform
