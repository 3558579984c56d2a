// SysUtils: the platform's text, number and format routines over UTF-8
// strings. Indexes and counts are in characters (code points), 1-based where
// the platform's routines are 1-based (Copy, Pos, Delete, Insert).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

namespace rtl {

// ---------------------------------------------------------------------------
// Character-counting text routines

// Number of characters in s.
int Length(std::string_view s) noexcept;
// aCount characters of s starting at the 1-based character aIndex; an index
// below 1 counts from 1, a count past the end stops at the end.
std::string Copy(std::string_view s, int aIndex, int aCount);
// The characters of s from the 1-based aIndex to the end.
std::string Copy(std::string_view s, int aIndex);
// 1-based character position of the first aSubStr in s; 0 when absent or
// when aSubStr is empty.
int Pos(std::string_view aSubStr, std::string_view s) noexcept;
// As Pos, searching from the 1-based character aOffset; 0 when aOffset is
// below 1 or past the end.
int PosEx(std::string_view aSubStr, std::string_view s, int aOffset = 1) noexcept;
// Same as Pos (the platform's multi-byte aware variant).
inline int AnsiPos(std::string_view aSubStr, std::string_view s) noexcept { return Pos(aSubStr, s); }
// Removes aCount characters from s starting at the 1-based aIndex; nothing
// when aIndex is outside 1..Length(s).
void Delete(std::string& s, int aIndex, int aCount);
// Inserts aSource into s before the 1-based character aIndex (clamped to
// 1..Length(s)+1).
void Insert(std::string_view aSource, std::string& s, int aIndex);

// s without leading and trailing characters of code 32 or below.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII-only case changes: other characters are kept as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Case changes that also cover the Latin letters with accents (Latin-1
// Supplement and Latin Extended-A), e.g. "ação" -> "AÇÃO".
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// The upper-case form of one code point under AnsiUpperCase rules.
char32_t AnsiUpperChar(char32_t c) noexcept;
char32_t AnsiLowerChar(char32_t c) noexcept;

// Ordinal comparison by bytes (which orders UTF-8 by code point); <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b) noexcept;
// Comparison ignoring ASCII letter case, ordinal otherwise; <0, 0, >0.
int CompareText(std::string_view a, std::string_view b) noexcept;
// True when a and b are equal ignoring ASCII letter case.
bool SameText(std::string_view a, std::string_view b) noexcept;
// Comparison ignoring case of the Latin letters with accents too, in
// dictionary order: letters first compare without their accents (so "é" sorts
// between "e" and "f"), then with them; <0, 0, >0.
int AnsiCompareText(std::string_view a, std::string_view b) noexcept;
// As AnsiCompareText, but letter case counts after letters and accents.
int AnsiCompareStr(std::string_view a, std::string_view b) noexcept;
// True when a and b are equal ignoring case of ASCII and accented Latin letters.
bool AnsiSameText(std::string_view a, std::string_view b) noexcept;
// True when a and b are equal byte for byte.
inline bool AnsiSameStr(std::string_view a, std::string_view b) noexcept { return a == b; }

// Flags of StringReplace.
enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };
// A set of TReplaceFlag, written like the platform's set: {rfReplaceAll, rfIgnoreCase}.
class TReplaceFlags {
 public:
  TReplaceFlags() = default;
  TReplaceFlags(TReplaceFlag f) : FBits(1u << f) {}
  TReplaceFlags(std::initializer_list<TReplaceFlag> fs) {
    for (TReplaceFlag f : fs) FBits |= 1u << f;
  }
  bool Contains(TReplaceFlag f) const noexcept { return (FBits & (1u << f)) != 0; }

 private:
  unsigned FBits = 0;
};
// s with the first (or, with rfReplaceAll, every) aOldPattern replaced by
// aNewPattern; rfIgnoreCase matches ignoring case as AnsiSameText does. An
// empty pattern replaces nothing.
std::string StringReplace(std::string_view s, std::string_view aOldPattern,
                          std::string_view aNewPattern, TReplaceFlags aFlags = {});

// The first / last aCount characters of s (all of s when shorter).
std::string LeftStr(std::string_view s, int aCount);
std::string RightStr(std::string_view s, int aCount);
// aCount copies of s.
std::string DupeString(std::string_view s, int aCount);
// aCount copies of the character c.
std::string StringOfChar(char32_t c, int aCount);
// s in single quotes with embedded single quotes doubled.
std::string QuotedStr(std::string_view s);
// s in aQuote with embedded aQuote doubled.
std::string AnsiQuotedStr(std::string_view s, char aQuote);
// When s starts with aQuote and has a closing one: the quoted text with
// doubled quotes made single, up to the closing quote; otherwise s unchanged.
std::string AnsiDequotedStr(std::string_view s, char aQuote);

// The platform's text searches of StrUtils. The "Text" forms ignore case as
// AnsiSameText does; the "Str" forms compare exactly.
bool StartsText(std::string_view aSubText, std::string_view aText) noexcept;
bool EndsText(std::string_view aSubText, std::string_view aText) noexcept;
bool ContainsText(std::string_view aText, std::string_view aSubText) noexcept;
bool StartsStr(std::string_view aSubText, std::string_view aText) noexcept;
bool EndsStr(std::string_view aSubText, std::string_view aText) noexcept;
bool ContainsStr(std::string_view aText, std::string_view aSubText) noexcept;
inline bool AnsiStartsText(std::string_view aSubText, std::string_view aText) noexcept { return StartsText(aSubText, aText); }
inline bool AnsiEndsText(std::string_view aSubText, std::string_view aText) noexcept { return EndsText(aSubText, aText); }
inline bool AnsiContainsText(std::string_view aText, std::string_view aSubText) noexcept { return ContainsText(aText, aSubText); }
inline bool AnsiStartsStr(std::string_view aSubText, std::string_view aText) noexcept { return StartsStr(aSubText, aText); }
inline bool AnsiEndsStr(std::string_view aSubText, std::string_view aText) noexcept { return EndsStr(aSubText, aText); }
inline bool AnsiContainsStr(std::string_view aText, std::string_view aSubText) noexcept { return ContainsStr(aText, aSubText); }
// Index of the first of aValues equal to aText ignoring case (AnsiSameText), or -1.
int AnsiIndexText(std::string_view aText, std::initializer_list<std::string_view> aValues) noexcept;
int AnsiIndexText(std::string_view aText, const std::vector<std::string>& aValues) noexcept;
// True when one of aValues equals aText ignoring case.
bool AnsiMatchText(std::string_view aText, std::initializer_list<std::string_view> aValues) noexcept;
bool AnsiMatchText(std::string_view aText, const std::vector<std::string>& aValues) noexcept;
// As AnsiIndexText / AnsiMatchText, comparing exactly.
int AnsiIndexStr(std::string_view aText, const std::vector<std::string>& aValues) noexcept;
bool AnsiMatchStr(std::string_view aText, const std::vector<std::string>& aValues) noexcept;
// s with its characters in reverse order.
std::string ReverseString(std::string_view s);
// aTrue when aCondition holds, else aFalse.
inline std::string IfThen(bool aCondition, std::string_view aTrue, std::string_view aFalse = {}) {
  return std::string(aCondition ? aTrue : aFalse);
}

// The largest 32-bit signed integer.
inline constexpr int MaxInt = 2147483647;

// ---------------------------------------------------------------------------
// Integers

// Decimal text of v.
std::string IntToStr(int64_t v);
// Upper-case hexadecimal text of v, at least aDigits digits (negative values
// as their 64-bit two's complement).
std::string IntToHex(int64_t v, int aDigits);
// s as a 32-bit integer: optional leading blanks, sign, decimal digits or a
// hexadecimal number after "$", "0x" or "x". EConvertError
// "'<s>' não é um valor inteiro válido" otherwise (also on overflow).
int StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int StrToIntDef(std::string_view s, int aDefault);
int64_t StrToInt64Def(std::string_view s, int64_t aDefault);
bool TryStrToInt(std::string_view s, int& aValue);
bool TryStrToInt64(std::string_view s, int64_t& aValue);

// ---------------------------------------------------------------------------
// Floating-point numbers. Values carry at most 15 significant decimal digits
// through text: a value is first taken to its 15-digit decimal form and then
// rounded half away from zero to the digits asked for, so 1.005 shows as
// "1,01" with two decimals.

// Formats of FloatToStrF.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Shortest form with up to 15 significant digits (ffGeneral, 15, 0).
std::string FloatToStr(double v);
std::string FloatToStr(double v, const TFormatSettings& aSettings);
// v in aFormat with aPrecision significant digits and aDigits digits (the
// decimals for ffFixed/ffNumber/ffCurrency, the minimum exponent digits for
// ffGeneral/ffExponent). NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStrF(double v, TFloatFormat aFormat, int aPrecision, int aDigits);
std::string FloatToStrF(double v, TFloatFormat aFormat, int aPrecision, int aDigits,
                        const TFormatSettings& aSettings);
// v formatted by the platform's pattern language: "0" digit, "#" optional
// digit, "." decimal separator, "," thousands grouping, "E+"/"E-"/"e+"/"e-"
// scientific, "'..'" and "\"..\"" literals, ";" between the positive, negative
// and zero sections.
std::string FormatFloat(std::string_view aFormat, double v);
std::string FormatFloat(std::string_view aFormat, double v, const TFormatSettings& aSettings);
// s as a number with the settings' decimal separator (surrounding blanks
// allowed, optional exponent). EConvertError "'<s>' não é um valor de ponto
// flutuante válido" otherwise.
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& aSettings);
double StrToFloatDef(std::string_view s, double aDefault);
double StrToFloatDef(std::string_view s, double aDefault, const TFormatSettings& aSettings);
bool TryStrToFloat(std::string_view s, double& aValue);
bool TryStrToFloat(std::string_view s, double& aValue, const TFormatSettings& aSettings);

// ---------------------------------------------------------------------------
// Format

// One argument of Format, made implicitly from a string, a character, an
// integer, a floating-point number, a boolean or a pointer.
class TVarRec {
 public:
  // What the argument holds.
  enum TKind {
    vtString,   // text (UTF-8)
    vtChar,     // one character
    vtInteger,  // a 32-bit integer
    vtInt64,    // a 64-bit integer
    vtFloat,    // a double
    vtBoolean,  // a boolean
    vtPointer,  // an address
  };

  TVarRec(const std::string& s) : FKind(vtString), FStr(s) {}
  TVarRec(std::string&& s) : FKind(vtString), FStr(std::move(s)) {}
  TVarRec(std::string_view s) : FKind(vtString), FStr(s) {}
  TVarRec(const char* s) : FKind(vtString), FStr(s ? s : "") {}
  TVarRec(char c) : FKind(vtChar), FStr(1, c) {}
  TVarRec(char32_t c);
  TVarRec(bool b) : FKind(vtBoolean), FInt(b ? 1 : 0) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char32_t>)
  TVarRec(T v)
      : FKind(sizeof(T) <= 4 && !(std::is_unsigned_v<T> && sizeof(T) == 4) ? vtInteger : vtInt64),
        FInt(static_cast<int64_t>(v)) {}
  TVarRec(double d) : FKind(vtFloat), FFloat(d) {}
  TVarRec(float d) : FKind(vtFloat), FFloat(d) {}
  TVarRec(long double d) : FKind(vtFloat), FFloat(static_cast<double>(d)) {}
  TVarRec(const void* p) : FKind(vtPointer), FPtr(p) {}
  TVarRec(std::nullptr_t) : FKind(vtPointer), FPtr(nullptr) {}

  TKind Kind() const noexcept { return FKind; }
  // The text of a vtString or vtChar argument.
  const std::string& Str() const noexcept { return FStr; }
  // The value of a vtInteger, vtInt64 or vtBoolean argument.
  int64_t Int() const noexcept { return FInt; }
  double Float() const noexcept { return FFloat; }
  const void* Ptr() const noexcept { return FPtr; }

 private:
  TKind FKind;
  std::string FStr;
  int64_t FInt = 0;
  double FFloat = 0;
  const void* FPtr = nullptr;
};

// aFormat with its specifiers "%" [index ":"] ["-"] [width] ["." precision]
// type replaced by the arguments, type one of s d u x f g n m e p (either
// case); width and precision may be "*" (taken from an integer argument);
// "%%" is a percent sign. EConvertError
// "Formato '<aFormat>' inválido ou incompatível com o argumento" on a bad
// specifier, a missing argument or an argument of the wrong type.
std::string Format(std::string_view aFormat, std::initializer_list<TVarRec> aArgs);
std::string Format(std::string_view aFormat, const std::vector<TVarRec>& aArgs);
std::string Format(std::string_view aFormat, const std::vector<TVarRec>& aArgs,
                   const TFormatSettings& aSettings);
// aResult := Format(aFormat, aArgs).
void FmtStr(std::string& aResult, std::string_view aFormat, std::initializer_list<TVarRec> aArgs);
void FmtStr(std::string& aResult, std::string_view aFormat, const std::vector<TVarRec>& aArgs);

}  // namespace rtl
