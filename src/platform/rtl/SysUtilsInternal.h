// Helpers shared by the number and format routines of SysUtils.
#pragma once

#include <string>
#include <string_view>

namespace rtl::detail {

// A double as decimal digits: value = 0.Digits x 10^Exponent, at most 15
// significant digits, no trailing zeros; empty Digits is zero.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;
};

// The 15-significant-digit decimal form of a finite v.
TDecimal ToDecimal(double v);
// Keeps the first aKeep digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int aKeep);
// aIntDigits with aSeparator between groups of three.
std::string GroupThousands(std::string_view aIntDigits, char aSeparator);

}  // namespace rtl::detail
