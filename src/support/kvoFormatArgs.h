// kvoFormatArgs: fills a message format of the platform's format language
// ("%s", "%d", ...) from a C++ argument pack, for CreateFmt and friends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kvo {

// One argument of a message format: an integer, a floating value or a text.
using TFormatArg = std::variant<std::int64_t, double, std::string>;

// Fills aFormat with aArgs, in order. Supports %s, %d, %u, %x, %f, %g and %%;
// an unknown or unmatched placeholder is kept as written.
std::string FormatMessageArgs(std::string_view aFormat, const std::vector<TFormatArg>& aArgs);

namespace detail {
template <class T>
TFormatArg ToFormatArg(const T& aValue) {
  if constexpr (std::is_same_v<T, bool>) {
    return TFormatArg(std::int64_t(aValue ? 1 : 0));
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return TFormatArg(static_cast<std::int64_t>(aValue));
  } else if constexpr (std::is_floating_point_v<T>) {
    return TFormatArg(static_cast<double>(aValue));
  } else {
    return TFormatArg(std::string(std::string_view(aValue)));
  }
}
}  // namespace detail

// Fills aFormat with aArgs (texts, integers, floating values).
template <class... TArgs>
std::string FormatMessage(std::string_view aFormat, const TArgs&... aArgs) {
  return FormatMessageArgs(aFormat, std::vector<TFormatArg>{detail::ToFormatArg(aArgs)...});
}

}  // namespace kvo
