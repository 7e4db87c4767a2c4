#pragma once
// Text routines of the image library. Text is UTF-8 in std::string. Numbers are written with "."
// whatever the process locale is, and read back accepting "." or ",".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/container/iebase.h"

namespace imaging {

// ---- Numbers as text ------------------------------------------------------------------------------

// Text to floating point, accepting "." or "," as decimal separator; false when S is not a number.
bool IETextToFloatA(std::string_view S, long double& Value);

// S as a number or Default. When S does not read as it is, the first "," is tried as "." (or, with
// no ",", the first "." as ","), so "1,5" and "1.5" give 1.5 whatever the locale is.
long double IEStrToFloatDefA(std::string_view S, long double Default);
inline long double IEStrToFloatDef(std::string_view S, long double Default) { return IEStrToFloatDefA(S, Default); }

// The decimal separator of the process's current (C runtime) locale; nothing the library writes uses it.
char IEDecimalSeparator();

// Shortest general text (up to 15 significant digits) with "." as separator: 1234.5 -> "1234.5".
std::string IEFloatToStrA(double Value);
inline std::string IEFloatToStr(double Value) { return IEFloatToStrA(Value); }

// Fixed notation with `Decimals` decimals and "."; with TrimZeros trailing zeros are dropped, and a
// trailing "." is dropped in any case: (2, true, 1.5) -> "1.5", (2, true, 2.0) -> "2", (2, false, 2.0) -> "2.00".
std::string IEFloatToStrPrec(int32_t Decimals, bool TrimZeros, double Value);

std::string IEIntToStrA(int64_t Value);
int32_t IEStrToIntDefA(std::string_view Text, int32_t Default);
// Upper-case hexadecimal of the 32-bit pattern with at least Digits digits.
std::string IEIntToHexA(int32_t Value, int32_t Digits);

// "1" or "0"; true is read from "1", "TRUE" or "T" in any letter case.
std::string IEBoolToStr(bool Value);
bool IEStrToBool(std::string_view S);

// A colour as "r,g,b" in decimal; reading splits at ",", trims each field, reads it as an integer
// (0 when not a number) and keeps its low 8 bits. Missing fields give 0, further fields are ignored.
std::string IERGBToStr(TRGB Color);
TRGB IEStrToRGB(std::string_view S);

// ---- Text ------------------------------------------------------------------------------------------

// The text without characters below 32 and without 127.
std::string IERemoveControlChars(std::string_view S);
// Without blanks and control characters at both ends.
std::string IETrimA(std::string_view S);
// ASCII letters only: multi-byte characters are left as they are.
std::string IEUpperCaseA(std::string_view S);
std::string IELowerCaseA(std::string_view S);
// Count characters of Text from the 1-based Index on, clipped to the text.
std::string IECopyA(std::string_view Text, int64_t Index, int64_t Count);
// 1-based position of Sub in Text, 0 when absent or when Sub is empty.
int64_t IEPosA(std::string_view Sub, std::string_view Text);

constexpr int32_t IEChooseInt(bool Condition, int32_t A, int32_t B) { return Condition ? A : B; }
constexpr double IEChooseDouble(bool Condition, double A, double B) { return Condition ? A : B; }

// ---- Zero-terminated strings -------------------------------------------------------------------

size_t IEStrLen(const char* S);
size_t IEStrLenW(const char16_t* S);
char* IEStrCopy(char* Dest, const char* Source);  // with the terminator
char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source);
char* IEStrPCopy(char* Dest, std::string_view Source);  // all of Source and a terminator
char16_t* IEStrPCopyW(char16_t* Dest, std::u16string_view Source);
char* IEStrMove(char* Dest, const char* Source, size_t Count);  // buffers may overlap
// The first (last) Chr in S, or null; Chr 0 finds the terminator.
const char* IEStrScan(const char* S, char Chr);
const char* IEStrRScan(const char* S, char Chr);
// As IEStrScan, but only at the start of a character: a byte inside a multi-byte UTF-8 character
// is not a match.
const char* IEAnsiStrScan(const char* S, char Chr);
// A new copy of a zero-terminated string; null for null.
std::unique_ptr<char[]> IEStrDup(const char* S);

void IECopyArrayOfByte(const TIEArrayOfByte& Source, TIEArrayOfByte& Dest);

} // namespace imaging
