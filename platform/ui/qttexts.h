#pragma once
// Qt's own texts (the standard buttons of message boxes and dialogs, edit menus) in the program's
// language: they are looked up in the program's catalogues through GetText, so the shipped
// translations cover them without Qt's translation files. A text the catalogues lack stays Qt's.
#include <QTranslator>

namespace platform {

class TQtTextTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

} // namespace platform
