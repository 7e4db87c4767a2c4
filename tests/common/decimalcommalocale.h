#pragma once
// Puts the test process into de_DE.UTF-8, a locale with a decimal comma, for the life of the object:
// the C runtime's locale (which Qt sets from the environment in the program) and the C++ global one.
// Both are put back afterwards. The locale comes with Debian's locales-all (scripts/install-deps.sh).
#include <clocale>
#include <locale>
#include <string>

namespace testing_locale {

class TDecimalCommaLocale {
public:
    static constexpr const char* Name = "de_DE.UTF-8";

    TDecimalCommaLocale() : FOldGlobal(std::locale()), FOldC(std::setlocale(LC_ALL, nullptr)) {
        FActive = std::setlocale(LC_ALL, Name) != nullptr;
        if (FActive) std::locale::global(std::locale(Name));
    }
    ~TDecimalCommaLocale() {
        std::locale::global(FOldGlobal);
        std::setlocale(LC_ALL, FOldC.c_str());
    }
    TDecimalCommaLocale(const TDecimalCommaLocale&) = delete;
    TDecimalCommaLocale& operator=(const TDecimalCommaLocale&) = delete;

    // False when the locale is not installed; tests then fail with Missing().
    bool Active() const { return FActive; }
    static const char* Missing() { return "de_DE.UTF-8 is not installed (scripts/install-deps.sh: locales-all)"; }

private:
    std::locale FOldGlobal;
    std::string FOldC;
    bool FActive = false;
};

} // namespace testing_locale
