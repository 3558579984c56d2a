// Currency: the platform's fixed-point money type, a 64-bit integer of
// ten-thousandths (four decimals), with its conversions and text forms.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace rtl {

class Currency {
 public:
  // Ten-thousandths per unit.
  static constexpr int64_t Scale = 10000;

  constexpr Currency() noexcept = default;
  // A whole amount; raises EOverflow when it does not fit.
  static Currency FromInt(int64_t aUnits);
  // The amount of aRaw ten-thousandths.
  static constexpr Currency FromRaw(int64_t aRaw) noexcept { return Currency(aRaw, 0); }
  // The nearest amount to aValue, halves to even (FloatToCurr).
  static Currency FromDouble(double aValue);
  // The largest and the smallest amount.
  static constexpr Currency Max() noexcept { return FromRaw(INT64_MAX); }
  static constexpr Currency Min() noexcept { return FromRaw(INT64_MIN); }

  // The amount in ten-thousandths.
  constexpr int64_t Raw() const noexcept { return FRaw; }
  // The amount as a double (may lose the last digits of very large amounts).
  double ToDouble() const noexcept { return static_cast<double>(FRaw) / Scale; }

  // Arithmetic raises EOverflow when the result leaves the range and
  // EZeroDivide on division by zero. Products and quotients are rounded to
  // the nearest ten-thousandth, halves to even.
  Currency operator+(Currency aOther) const;
  Currency operator-(Currency aOther) const;
  Currency operator*(Currency aOther) const;
  Currency operator/(Currency aOther) const;
  Currency operator*(int64_t aFactor) const;
  Currency operator/(int64_t aDivisor) const;
  Currency operator-() const;
  Currency& operator+=(Currency aOther) { return *this = *this + aOther; }
  Currency& operator-=(Currency aOther) { return *this = *this - aOther; }
  Currency& operator*=(Currency aOther) { return *this = *this * aOther; }
  Currency& operator/=(Currency aOther) { return *this = *this / aOther; }

  constexpr auto operator<=>(const Currency&) const noexcept = default;

 private:
  constexpr Currency(int64_t aRaw, int) noexcept : FRaw(aRaw) {}
  int64_t FRaw = 0;
};

// Conversion from a double to the nearest ten-thousandth, halves to even;
// false (aValue untouched) for NaN, infinity or an amount out of range.
bool TryFloatToCurr(double aValue, Currency& aResult) noexcept;
// As TryFloatToCurr; raises EConvertError "'<value>' não é um valor monetário
// válido" out of range.
Currency FloatToCurr(double aValue);
double CurrToFloat(Currency aValue) noexcept;

// The shortest text of the amount: no thousands separator, the settings'
// decimal separator, trailing zeros dropped ("1234,5", "-0,0001", "7").
std::string CurrToStr(Currency aValue, const TFormatSettings& aSettings = FormatSettings());

// The amount in a number format of FloatToStrF (ffFixed, ffNumber and
// ffCurrency with aDigits decimals, halves rounded away from zero; ffGeneral
// as CurrToStr; ffExponent in scientific notation). Amounts of more than 15
// significant digits lose their last digits.
std::string CurrToStrF(Currency aValue, TFloatFormat aFormat, int aDigits,
                       const TFormatSettings& aSettings = FormatSettings());
// The amount by FormatFloat's pattern language ("#,##0.00").
std::string FormatCurr(const std::string& aFormat, Currency aValue,
                       const TFormatSettings& aSettings = FormatSettings());

// Reads an amount: blanks around it, an optional sign, digits with at most
// one decimal separator, an optional exponent (E+2). Digits beyond the fourth
// decimal round to the nearest ten-thousandth, halves to even.
bool TryStrToCurr(const std::string& aText, Currency& aValue,
                  const TFormatSettings& aSettings = FormatSettings());
// As TryStrToCurr; raises EConvertError "'<text>' não é um valor de ponto
// flutuante válido".
Currency StrToCurr(const std::string& aText,
                   const TFormatSettings& aSettings = FormatSettings());
Currency StrToCurrDef(const std::string& aText, Currency aDefault,
                      const TFormatSettings& aSettings = FormatSettings());

}  // namespace rtl
