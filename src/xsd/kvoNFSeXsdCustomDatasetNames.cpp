// kvoNFSeXsdCustomDataset, name rules of the schema builder.
#include "xsd/kvoNFSeXsdCustomDatasetNames.h"

#include <algorithm>
#include <array>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"

namespace kvo {

// Splits qualified names at the first colon, joins and compares XPaths, classifies type names and
// maxOccurs texts, and quotes text for XPath expressions. The functions share no mutable state and
// need no call order; the type name table is a constant built at compile time. Each string result
// is a copy, so it outlives the text passed in.
std::string XsdLocalNameOf(std::string_view aQName) {
  const auto p = aQName.find(':');
  return std::string(p == std::string_view::npos ? aQName : aQName.substr(p + 1));
}

std::string XsdPrefixOf(std::string_view aQName) {
  const auto p = aQName.find(':');
  return p == std::string_view::npos ? std::string() : std::string(aQName.substr(0, p));
}

std::string XsdJoinXPath(std::string_view aFirst, std::string_view aSecond) {
  if (aFirst.empty()) return std::string(aSecond);
  if (aSecond.empty()) return std::string(aFirst);
  std::string r;
  r.reserve(aFirst.size() + 1 + aSecond.size());
  r.append(aFirst).append("/").append(aSecond);
  return r;
}

namespace {
// Sorted for binary search (byte order, letter case counts).
constexpr std::array<std::string_view, 44> kBuiltInTypes = [] {
  std::array<std::string_view, 44> a{
      "string",   "normalizedString", "token",    "base64Binary", "hexBinary",  "integer",
      "positiveInteger", "negativeInteger", "nonNegativeInteger", "nonPositiveInteger", "long",
      "unsignedLong", "int", "unsignedInt", "short", "unsignedShort", "byte", "unsignedByte",
      "decimal", "float", "double", "boolean", "duration", "dateTime", "date", "time", "gYear",
      "gYearMonth", "gMonth", "gMonthDay", "gDay", "Name", "QName", "NCName", "anyURI", "language",
      "ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NOTATION", "NMTOKEN", "NMTOKENS"};
  // The names above may stand in any order because the sort runs in the initializer. The array
  // size must match their count: spare entries would be empty names, and an empty type name would
  // then be found.
  std::sort(a.begin(), a.end());
  return a;
}();
}  // namespace

bool XsdIsBuiltInType(std::string_view aTypeName) {
  const auto p = aTypeName.find(':');
  const std::string_view local = p == std::string_view::npos ? aTypeName : aTypeName.substr(p + 1);
  return std::binary_search(kBuiltInTypes.begin(), kBuiltInTypes.end(), local);
}

bool XsdIsRepeatingMaxOccurs(std::string_view aMaxOccurs) {
  if (aMaxOccurs == "unbounded") return true;
  // A number as the platform reads one: leading blanks and a plus sign allowed.
  while (!aMaxOccurs.empty() && aMaxOccurs.front() == ' ') aMaxOccurs.remove_prefix(1);
  if (!aMaxOccurs.empty() && aMaxOccurs.front() == '+') aMaxOccurs.remove_prefix(1);
  if (aMaxOccurs.empty()) return false;
  for (char c : aMaxOccurs)
    if (c < '0' || c > '9') return false;
  // A whole number: greater than 1 unless it is 0 or 1 after leading zeros.
  const auto first = aMaxOccurs.find_first_not_of('0');
  if (first == std::string_view::npos) return false;
  const std::string_view digits = aMaxOccurs.substr(first);
  // Looking at the digits avoids a conversion that could overflow on long input. "007" leaves "7"
  // and "10" has two digits, so both repeat; "01" leaves "1" and does not.
  return digits.size() > 1 || digits[0] > '1';
}

std::string XsdQuoteXPathLiteral(std::string_view aText) {
  // No schema value holds a character XML cannot hold: the empty node-set equals nothing.
  if (rtl::FindXmlInvalidChar(aText)) return "/..";
  const bool hasSingle = aText.find('\'') != std::string_view::npos;
  const bool hasDouble = aText.find('"') != std::string_view::npos;
  if (!hasSingle) return "'" + std::string(aText) + "'";
  if (!hasDouble) return "\"" + std::string(aText) + "\"";
  // Both quote kinds: concat('..', "'", '..') piece by piece.
  std::string r = "concat(";
  std::string piece;
  bool firstPart = true;
  // Skipping an empty piece keeps '' arguments out when the text starts with a single quote or has
  // two in a row.
  auto flush = [&] {
    if (piece.empty()) return;
    if (!firstPart) r += ",";
    r += "'" + piece + "'";
    piece.clear();
    firstPart = false;
  };
  // Only single quotes split the text, since a double quote can stand inside a single-quoted
  // piece: a'b"c becomes concat('a',"'",'b"c'). With both kinds present there are at least the two
  // arguments concat needs.
  for (char c : aText) {
    if (c == '\'') {
      flush();
      if (!firstPart) r += ",";
      r += "\"'\"";
      firstPart = false;
    } else {
      piece += c;
    }
  }
  flush();
  r += ")";
  return r;
}

std::string XsdMasterHandleFieldName(std::string_view aMasterName) {
  const std::string full = "Handle_" + std::string(aMasterName);
  // "Handle_" takes 7 of the 31 characters, which leaves 24 for the master's name.
  return std::string(rtl::Utf8Left(full, 31));
}

bool XsdIsXPathBelow(std::string_view aPath, std::string_view aPrefix) {
  // The length test comes first so that the index stays in range, and it also rejects equal paths.
  // The slash test keeps "a/bc" from counting as below "a/b".
  if (aPath.size() <= aPrefix.size() || aPath[aPrefix.size()] != '/') return false;
  return rtl::SameText(aPath.substr(0, aPrefix.size()), aPrefix);
}

}  // namespace kvo
