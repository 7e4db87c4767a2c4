#include "app/cmdline.h"

namespace app {

namespace {

QStringList& Stored() {
    static QStringList arguments;
    return arguments;
}

} // namespace

void SetStartArguments(const QStringList& Arguments) {
    Stored() = Arguments;
}

const QStringList& StartArguments() {
    return Stored();
}

bool StartedWithArguments() {
    return !Stored().isEmpty();
}

} // namespace app
