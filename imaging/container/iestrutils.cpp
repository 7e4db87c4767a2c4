/*
 * Converts numbers, booleans and colours to and from text, and offers byte-wise helpers for
 * strings and zero-terminated buffers. Reading functions report bad input through a default or a
 * false result, and the larger ones build on the smaller: IEStrToFloatDefA retries through
 * IETextToFloatA, IEStrToRGB trims with IETrimA, IEStrToBool folds case with IEUpperCaseA. No
 * state is kept between calls. The functions that write into a raw Dest do not know its size, so
 * the caller must supply enough room, terminator included.
 */
#include "imaging/container/iestrutils.h"

#include <cstring>
#include <langinfo.h>

#include "platform/rtl/numformat.h"

namespace imaging {

bool IETextToFloatA(std::string_view S, long double& Value) {
    const auto v = platform::ParseFloat(S);
    // On failure Value keeps what the caller had in it.
    if (!v) return false;
    Value = *v;
    return true;
}

long double IEStrToFloatDefA(std::string_view S, long double Default) {
    long double value = 0;
    if (IETextToFloatA(S, value)) return value;
    std::string other(S);
    // Just one character is swapped, so "1,234.5" is retried as "1.234.5", not with the comma
    // dropped.
    if (const auto comma = other.find(','); comma != std::string::npos)
        other[comma] = '.';
    else if (const auto dot = other.find('.'); dot != std::string::npos)
        other[dot] = ',';
    return IETextToFloatA(other, value) ? value : Default;
}

char IEDecimalSeparator() {
    // The C runtime's locale, which the application sets from the user's environment at start-up.
    const char* radix = nl_langinfo(RADIXCHAR);
    return radix != nullptr && radix[0] != 0 ? radix[0] : '.';
}

std::string IEFloatToStrA(double Value) {
    // The shared formatter never uses the locale's separator, so there is nothing to replace.
    return platform::FloatToStr(Value);
}

std::string IEFloatToStrPrec(int32_t Decimals, bool TrimZeros, double Value) {
    std::string s = platform::FormatFixed(Value, Decimals);
    // Without the test for "." a whole number would lose real zeros: "100" would become "1".
    if (TrimZeros && s.find('.') != std::string::npos)
        while (!s.empty() && s.back() == '0') s.pop_back();
    // Trimming "2.00" leaves "2.", and this step makes it "2".
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string IEIntToStrA(int64_t Value) { return std::to_string(Value); }

int32_t IEStrToIntDefA(std::string_view Text, int32_t Default) { return platform::StrToIntDef(Text, Default); }

std::string IEIntToHexA(int32_t Value, int32_t Digits) {
    static const char kHex[] = "0123456789ABCDEF";
    // Unsigned, so the shift brings in zeros and the loop ends for negative values too: -1 gives
    // "FFFFFFFF".
    auto v = static_cast<uint32_t>(Value);
    std::string s;
    // The body runs once before the test, so 0 gives "0" and not an empty string.
    do {
        s.insert(s.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    // Compared as signed 64-bit, so a negative Digits pads nothing; 31 with Digits 4 gives "001F".
    if (static_cast<int64_t>(s.size()) < Digits) s.insert(0, static_cast<size_t>(Digits) - s.size(), '0');
    return s;
}

std::string IEBoolToStr(bool Value) { return Value ? "1" : "0"; }

bool IEStrToBool(std::string_view S) {
    // The text is not trimmed, so " true" reads as false.
    const std::string u = IEUpperCaseA(S);
    return u == "1" || u == "TRUE" || u == "T";
}

std::string IERGBToStr(TRGB Color) {
    return std::to_string(Color.r) + "," + std::to_string(Color.g) + "," + std::to_string(Color.b);
}

TRGB IEStrToRGB(std::string_view S) {
    uint8_t fields[3] = {0, 0, 0};
    size_t start = 0;
    // For "10,20" start is 6 after the second field, past the size of 5, so the loop ends and blue
    // stays 0.
    for (int i = 0; i < 3 && start <= S.size(); ++i) {
        size_t comma = S.find(',', start);
        if (comma == std::string_view::npos) comma = S.size();
        const std::string field = IETrimA(S.substr(start, comma - start));
        // The mask wraps instead of clamping: "300" gives 44 and "-1" gives 255.
        fields[i] = static_cast<uint8_t>(platform::StrToIntDef(field, 0) & 0xFF);
        start = comma + 1;
    }
    TRGB c;
    c.r = fields[0];
    c.g = fields[1];
    c.b = fields[2];
    return c;
}

std::string IERemoveControlChars(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    for (char ch : S) {
        // As a signed char, UTF-8 bytes from 128 up would be negative and be dropped as control
        // characters.
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 32 && u != 127) out += ch;
    }
    return out;
}

std::string IETrimA(std::string_view S) {
    size_t b = 0, e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
    return std::string(S.substr(b, e - b));
}

std::string IEUpperCaseA(std::string_view S) {
    std::string out(S);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::string IELowerCaseA(std::string_view S) {
    std::string out(S);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string IECopyA(std::string_view Text, int64_t Index, int64_t Count) {
    // Count is not shortened by this move: Index -2 with Count 3 still gives the first three
    // characters.
    if (Index < 1) Index = 1;
    const auto size = static_cast<int64_t>(Text.size());
    if (Count <= 0 || Index > size) return {};
    // The rest of the text is computed instead of Index + Count, which could overflow for a huge
    // Count. Size 5, Index 4, Count 10 gives min(10, 2) = 2.
    return std::string(Text.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(std::min(Count, size - Index + 1))));
}

int64_t IEPosA(std::string_view Sub, std::string_view Text) {
    // find would report an empty Sub at 0, which would come out as position 1.
    if (Sub.empty()) return 0;
    const auto p = Text.find(Sub);
    return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

size_t IEStrLen(const char* S) { return std::strlen(S); }

size_t IEStrLenW(const char16_t* S) {
    size_t n = 0;
    while (S[n] != 0) ++n;
    return n;
}

char* IEStrCopy(char* Dest, const char* Source) { return std::strcpy(Dest, Source); }

char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source) {
    const size_t n = IEStrLenW(Source);
    // The length is measured before anything moves, so overlapping buffers work; n + 1 takes the
    // terminator along.
    std::memmove(Dest, Source, (n + 1) * sizeof(char16_t));
    return Dest;
}

char* IEStrPCopy(char* Dest, std::string_view Source) {
    std::memcpy(Dest, Source.data(), Source.size());
    Dest[Source.size()] = 0;
    return Dest;
}

char16_t* IEStrPCopyW(char16_t* Dest, std::u16string_view Source) {
    std::memcpy(Dest, Source.data(), Source.size() * sizeof(char16_t));
    Dest[Source.size()] = 0;
    return Dest;
}

char* IEStrMove(char* Dest, const char* Source, size_t Count) {
    std::memmove(Dest, Source, Count);
    return Dest;
}

const char* IEStrScan(const char* S, char Chr) { return std::strchr(S, Chr); }

const char* IEStrRScan(const char* S, char Chr) { return std::strrchr(S, Chr); }

const char* IEAnsiStrScan(const char* S, char Chr) {
    for (const char* p = S;; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        const bool continuation = (u & 0xC0) == 0x80;
        // Tested before the end check, so Chr 0 finds the terminator.
        if (*p == Chr && !continuation) return p;
        if (*p == 0) return nullptr;
    }
}

std::unique_ptr<char[]> IEStrDup(const char* S) {
    if (S == nullptr) return nullptr;
    const size_t n = std::strlen(S);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), S, n + 1);
    return copy;
}

void IECopyArrayOfByte(const TIEArrayOfByte& Source, TIEArrayOfByte& Dest) { Dest = Source; }

} // namespace imaging
