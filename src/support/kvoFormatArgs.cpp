// kvoFormatArgs: the small format filler behind FormatMessage.
#include "support/kvoFormatArgs.h"

#include <cstdio>

namespace kvo {

namespace {

// Gives the argument's natural text whatever the placeholder was. A double goes through %g, with
// six significant digits: 1234567.0 becomes 1.23457e+06.
std::string ArgAsText(const TFormatArg& aArg) {
  if (const auto* s = std::get_if<std::string>(&aArg)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&aArg)) return std::to_string(*i);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", std::get<double>(aArg));
  return buf;
}

}  // namespace

// Walks the format once; next advances only when a placeholder takes an argument. "%d%% %s" with 5
// and "ok" gives "5% ok".
std::string FormatMessageArgs(std::string_view aFormat, const std::vector<TFormatArg>& aArgs) {
  std::string out;
  out.reserve(aFormat.size() + 16 * aArgs.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < aFormat.size(); ++i) {
    const char c = aFormat[i];
    // A percent sign at the very end has no kind after it and is copied.
    if (c != '%' || i + 1 >= aFormat.size()) {
      out += c;
      continue;
    }
    const char kind = aFormat[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Only the percent sign is written; the next pass copies the letter, so "%q" survives whole
    // and uses no argument.
    if (next >= aArgs.size() || std::string_view("sduxfg").find(kind) == std::string_view::npos) {
      out += c;  // kept as written
      continue;
    }
    const TFormatArg& arg = aArgs[next++];
    ++i;
    char buf[64];
    switch (kind) {
      case 's':
        out += ArgAsText(arg);
        break;
      case 'd':
      case 'u':
        // A type mismatch falls back to the argument's own text.
        if (const auto* v = std::get_if<std::int64_t>(&arg)) {
          out += std::to_string(*v);
        } else {
          out += ArgAsText(arg);
        }
        break;
      case 'x':
        if (const auto* v = std::get_if<std::int64_t>(&arg)) {
          // Negative values show as 64-bit two's complement: -1 gives sixteen F digits.
          std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(*v));
          out += buf;
        } else {
          out += ArgAsText(arg);
        }
        break;
      default:  // f, g
        if (const auto* v = std::get_if<double>(&arg)) {
          std::snprintf(buf, sizeof buf, kind == 'f' ? "%.2f" : "%g", *v);
          out += buf;
        } else {
          out += ArgAsText(arg);
        }
        break;
    }
  }
  return out;
}

}  // namespace kvo
