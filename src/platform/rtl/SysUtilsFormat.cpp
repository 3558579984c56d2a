// Format: the platform's format language over TVarRec arguments.
#include <cstdio>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"

namespace rtl {

namespace {

// The message quotes the whole format, not just the item that failed, and [[noreturn]] lets the
// callers go on without a branch for the failed case.
[[noreturn]] void FormatError(std::string_view aFormat) {
  throw EConvertError("Formato '" + std::string(aFormat) + "' inválido ou incompatível com o argumento");
}

// The largest width or precision a format item may ask for.
constexpr int kMaxFormatWidth = 1 << 20;

// Reads a decimal number at f[i]; -1 when there is none.
int ReadNumber(std::string_view f, std::size_t& i) {
  if (i >= f.size() || f[i] < '0' || f[i] > '9') return -1;
  int n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    // Digits past the ninth significant one are read but dropped, so n stops at 999999999 and
    // cannot overflow int. Such a width is still above kMaxFormatWidth and is refused later.
    if (n < 100000000) n = n * 10 + (f[i] - '0');
    ++i;
  }
  return n;
}

std::string HexText(uint64_t u) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  do {
    r.insert(r.begin(), kHex[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  return r;
}

// Zero-pads the digits of an integer text (after its sign) to aPrecision.
std::string PadDigits(std::string text, int aPrecision) {
  // The zeros go in after the sign: "-42" with precision 5 has two digits, so three zeros are
  // inserted at index 1, giving "-00042". A precision of -1 adds nothing.
  const std::size_t signLen = (!text.empty() && text[0] == '-') ? 1 : 0;
  const int digits = static_cast<int>(text.size() - signLen);
  if (aPrecision > digits) text.insert(signLen, static_cast<std::size_t>(aPrecision - digits), '0');
  return text;
}

}  // namespace

namespace {
// Declared ahead of its definition because the overloads below call it. The unnamed namespace
// blocks of one source file are the same namespace, so the later definition matches.
std::string FormatImpl(std::string_view f, const TVarRec* aArgs, std::size_t aCount, const TFormatSettings& fs);
}  // namespace

// An empty vector may hand over a null pointer; the count of 0 makes nextArg fail before anything
// is read through it.
std::string Format(std::string_view aFormat, const std::vector<TVarRec>& aArgs, const TFormatSettings& fs) {
  return FormatImpl(aFormat, aArgs.data(), aArgs.size(), fs);
}

std::string Format(std::string_view aFormat, const std::vector<TVarRec>& aArgs) {
  return FormatImpl(aFormat, aArgs.data(), aArgs.size(), FormatSettings());
}

std::string Format(std::string_view aFormat, std::initializer_list<TVarRec> aArgs) {
  return FormatImpl(aFormat, aArgs.begin(), aArgs.size(), FormatSettings());
}

// aResult is assigned only once Format has returned, so a format that throws leaves the old text
// in place, and aFormat may view aResult itself.
void FmtStr(std::string& aResult, std::string_view aFormat, std::initializer_list<TVarRec> aArgs) {
  aResult = Format(aFormat, aArgs);
}

void FmtStr(std::string& aResult, std::string_view aFormat, const std::vector<TVarRec>& aArgs) {
  aResult = Format(aFormat, aArgs);
}

namespace {
// Copies plain text up to each "%", then reads one item, takes its argument, converts it and pads
// it. argIndex is shared by values and "*" items, so arguments are consumed strictly in the order
// in which the format asks for them.
std::string FormatImpl(std::string_view f, const TVarRec* aArgs, std::size_t aCount, const TFormatSettings& fs) {
  std::string out;
  out.reserve(f.size() + 16);
  std::size_t argIndex = 0;
  std::size_t i = 0;
  auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= aCount) FormatError(f);
    return aArgs[argIndex++];
  };
  // Takes a width, precision or index from the arguments ahead of the value: "%*.*f" with 8, 2 and
  // 3.14159 gives "3.14" padded to 8 columns.
  auto starValue = [&]() -> int {
    const TVarRec& a = nextArg();
    if (a.Kind() != TVarRec::vtInteger && a.Kind() != TVarRec::vtInt64) FormatError(f);
    return static_cast<int>(a.Int());
  };
  while (i < f.size()) {
    const std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    i = pct + 1;
    if (i >= f.size()) FormatError(f);
    if (f[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." prec] type
    int width = -1, precision = -1;
    bool left = false;
    {
      // Looks ahead with j, because "5" or "*" may be an index or a width and only a following ":"
      // tells. Without the colon i has not moved and no argument is taken, so the same characters
      // are read again below as the width.
      std::size_t j = i;
      int n;
      if (j < f.size() && f[j] == '*') {
        ++j;
        if (j < f.size() && f[j] == ':') {
          argIndex = static_cast<std::size_t>(starValue());
          i = j + 1;
        }
      } else if ((n = ReadNumber(f, j)) >= 0 && j < f.size() && f[j] == ':') {
        // The index stays in force for the items that follow: after "%0:s" a plain "%s" takes
        // argument 1. An index past the end is caught by nextArg.
        argIndex = static_cast<std::size_t>(n);
        i = j + 1;
      }
    }
    if (i < f.size() && f[i] == '-') {
      left = true;
      ++i;
    }
    if (i < f.size() && f[i] == '*') {
      // A negative width from an argument acts like no width, since padding needs width > len.
      width = starValue();
      ++i;
    } else {
      width = ReadNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        precision = starValue();
        ++i;
      } else {
        precision = ReadNumber(f, i);
        if (precision < 0) precision = 0;
      }
    }
    // A width or precision no text could need would only ask for its size in
    // memory; it is refused as a malformed format.
    if (width > kMaxFormatWidth || precision > kMaxFormatWidth) FormatError(f);
    if (i >= f.size()) FormatError(f);
    // Setting bit 0x20 maps "D" to "d"; only the two cases of a letter can reach each label below.
    const char type = static_cast<char>(f[i] | 0x20);  // lower case
    ++i;
    const TVarRec& arg = nextArg();
    const bool isInt = arg.Kind() == TVarRec::vtInteger || arg.Kind() == TVarRec::vtInt64;
    std::string text;
    switch (type) {
      case 'd':
        if (!isInt) FormatError(f);
        text = PadDigits(std::to_string(arg.Int()), precision);
        break;
      case 'u':
        if (!isInt) FormatError(f);
        // A 32-bit argument passes through uint32_t first, so -1 prints as 4294967295 and not as
        // the 64-bit 18446744073709551615. The "x" case does the same to get FFFFFFFF.
        text = PadDigits(std::to_string(arg.Kind() == TVarRec::vtInteger
                                            ? static_cast<uint64_t>(static_cast<uint32_t>(arg.Int()))
                                            : static_cast<uint64_t>(arg.Int())),
                         precision);
        break;
      case 'x':
        if (!isInt) FormatError(f);
        text = PadDigits(HexText(arg.Kind() == TVarRec::vtInteger
                                     ? static_cast<uint64_t>(static_cast<uint32_t>(arg.Int()))
                                     : static_cast<uint64_t>(arg.Int())),
                         precision);
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        // Integers are not converted: an integer argument under "%f" is an error.
        if (arg.Kind() != TVarRec::vtFloat) FormatError(f);
        const double v = arg.Float();
        switch (type) {
          case 'e':
            // Here precision counts all mantissa digits and 3 is the least number of exponent
            // digits: "%.3e" of 1500 gives "1.50E+003".
            text = FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, fs);
            break;
          case 'f':
            // Here precision counts decimals. FixedBody clamps the 18 to 15 digits, so 1e15, with
            // 16 integer digits, comes out as "1E15".
            text = FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, fs);
            break;
          case 'g':
            text = FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, fs);
            break;
          case 'n':
            text = FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, fs);
            break;
          default:
            text = FloatToStrF(v, ffCurrency, 18, precision < 0 ? fs.CurrencyDecimals : precision, fs);
            break;
        }
        break;
      }
      case 's':
        if (arg.Kind() != TVarRec::vtString && arg.Kind() != TVarRec::vtChar) FormatError(f);
        text = precision >= 0 ? std::string(Utf8Left(arg.Str(), static_cast<std::size_t>(precision))) : arg.Str();
        break;
      case 'p': {
        if (arg.Kind() != TVarRec::vtPointer) FormatError(f);
        // Pads to two hex digits per pointer byte, so a 64-bit pointer fills 16 digits whatever
        // precision was asked for.
        text = PadDigits(HexText(reinterpret_cast<uintptr_t>(arg.Ptr())), static_cast<int>(sizeof(void*) * 2));
        break;
      }
      default:
        FormatError(f);
    }
    // The width is compared with Utf8Length rather than the byte size, so that multi-byte
    // characters do not shorten the padding.
    const int len = static_cast<int>(Utf8Length(text));
    if (width > len) {
      const std::string pad(static_cast<std::size_t>(width - len), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}
}  // namespace

}  // namespace rtl
