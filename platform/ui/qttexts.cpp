#include "platform/ui/qttexts.h"

#include "platform/ui/gettext.h"

namespace platform {

QString TQtTextTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (!sourceText || !*sourceText) return {};
    const QString source = QString::fromUtf8(sourceText);
    const QString text = GetText(source);
    return text == source ? QString() : text;  // a null answer lets Qt use its own text
}

} // namespace platform
