// kvoNFSeXsdCustomDataset, name rules of the schema builder: qualified-name
// parts, XPath joining and quoting, the built-in XSD type names, maxOccurs and
// the cut of master-handle field names. Free functions so that the builder and
// the tools share one definition of each rule.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

// The text after the first ":" of aQName, or aQName itself when it has none.
std::string XsdLocalNameOf(std::string_view aQName);
// The text before the first ":" of aQName, or empty when it has none.
std::string XsdPrefixOf(std::string_view aQName);
// aSecond when aFirst is empty, aFirst when aSecond is empty, else both joined by "/".
std::string XsdJoinXPath(std::string_view aFirst, std::string_view aSecond);
// True when the local name of aTypeName is one of the 44 built-in datatypes of
// XML Schema 1.0 (letter case counts, the prefix is not looked at).
bool XsdIsBuiltInType(std::string_view aTypeName);
// True when a maxOccurs text makes an element repeat: "unbounded" (exact) or a
// whole decimal number greater than 1 (leading blanks and a plus sign
// allowed). Absent (empty), 0, 1 and anything that is not a number give false.
bool XsdIsRepeatingMaxOccurs(std::string_view aMaxOccurs);
// aText as an XPath 1.0 string literal that matches aText exactly: in single
// quotes, in double quotes when it holds a single quote, or a concat() of both
// kinds when it holds both.
std::string XsdQuoteXPathLiteral(std::string_view aText);
// Name of the field that holds a detail record's master handle: "Handle_"
// followed by the master's name, cut to its first 31 characters.
std::string XsdMasterHandleFieldName(std::string_view aMasterName);
// True when aPath begins with aPrefix followed by "/" (letter case ignored):
// aPrefix is a proper ancestor XPath of aPath.
bool XsdIsXPathBelow(std::string_view aPath, std::string_view aPrefix);

}  // namespace kvo
