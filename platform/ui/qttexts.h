#pragma once
// Qt's own texts (the standard buttons of message boxes and dialogs, edit menus, the file and
// folder dialogs) in the program's language. A text is looked up first in the program's
// catalogues through GetText, so the shipped translations decide where they have one; then in
// Qt's own translations for the same language (qtbase_<language>.qm in Qt's translations
// folder). A text neither has stays Qt's.
#include <QString>
#include <QTranslator>

#include <map>
#include <memory>
#include <mutex>

namespace platform {

class TQtTextTranslator : public QTranslator {
public:
    // Folder holding Qt's catalogues; empty: Qt's own translations folder.
    explicit TQtTextTranslator(QObject* parent = nullptr, const QString& qtCatalogueFolder = QString());
    ~TQtTextTranslator() override;

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    // Qt's catalogue of the language, read on first use; null when Qt has none for it.
    const QTranslator* QtCatalogue(const QString& language) const;

    QString folder_;
    mutable std::mutex lock_;  // Qt may translate from any thread
    mutable std::map<QString, std::unique_ptr<QTranslator>> catalogues_;
};

} // namespace platform
