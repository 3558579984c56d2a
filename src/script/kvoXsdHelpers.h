// kvoXsdHelpers: the helper functions that Load and Output scripts call to
// convert values between the forms of TX2 files, provider XML and the
// datasets: dates in Brazilian and XSD notation, money with comma or point,
// XML fragments picked by XPath (also inside escaped XML), escaping, regular
// expressions, padding and edit masks. Plain functions; the script engine's
// registration binds them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace xml {
class TXmlDocument;
}

namespace rtl {
class TStrings;
}

namespace kvo {

using rtl::TDateTime;

// The largest 32-bit signed integer, as scripts know it.
inline constexpr std::int32_t MaxInt = 2147483647;

// "YYYY-MM-DD\"T\"hh:mm:ss.zzz" and "YYYY-MM-DD": the XSD date-time and date patterns.
extern const char* const XSDDATETIMEFORMAT;
extern const char* const XSDDATEFORMAT;

// --- errors and debugging -----------------------------------------------------

// Raises rtl::Exception with Msg.
[[noreturn]] void RaiseException(const std::string& Msg);
// Hands the text to the debugger-output channel.
void OutputDebugString(const std::string& OutputString);

// --- numbers -------------------------------------------------------------------

// True when some element of aArray equals aInteger; false for an empty array.
bool IntInArray(std::int32_t aInteger, std::span<const std::int32_t> aArray);
// A when A > B, otherwise B.
double MaxDouble(double A, double B);
// A when A < B, otherwise B.
double MinDouble(double A, double B);

// --- dates -----------------------------------------------------------------------

// An XSD date or date-time ("[-]YYYY-MM-DD[Thh:mm[:ss[.fff...]]][Z|(+|-)hh:mm]")
// without time-zone adjustment; milliseconds are the first three fraction
// digits. rtl::EConvertError "aXsdDateTime não está no formato
// \"[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]\"." when it does not read.
TDateTime XsdDateTimeToDateTime(const std::string& aXsdDateTime);
// The moment as "YYYY-MM-DDThh:mm:ss.zzz" (no time zone).
std::string DateTimeToXsdDateTime(TDateTime aDateTime);
// A Brazilian date with optional time ("05/03/2024 08:30") or else an XSD
// date-time; rtl::EConvertError "Data especificada não pertence a nenhum
// formato conhecido" for anything else.
TDateTime AnyDateTimeToDateTime(const std::string& aAnyDateTime);
// AnyDateTimeToDateTime formatted by the date-time pattern aFormat.
std::string FormatAnyDateTime(const std::string& aAnyDateTime, const std::string& aFormat);
// A valid Gregorian date with a year from 1 to 9999.
bool IsValidDate(int AYear, int AMonth, int ADay);

// --- money ---------------------------------------------------------------------

// A decimal number written with "." or "," as decimal separator. Sets the
// calling thread's decimal separator to "," (and leaves it so, as later
// default formatting expects); other threads are not affected.
// rtl::EConvertError when the text does not read.
double XsdCurrencyToCurrency(const std::string& aXsdCurrency);
// An amount with at most one "," or "." (rtl::Exception "Favor usar apenas
// um delimitador para o valor monetário" otherwise); blank is 0. Rounded to
// four decimals, halves to even.
rtl::Currency AnyCurrencyToCurrency(const std::string& aCurrencyStr);
// The amount in fixed notation with 2 decimals and a "." ("1234.50", "-0.10").
std::string CurrencyToXsdCurrency(double aCurrency);
// As CurrencyToXsdCurrency with aInteiro significant digits and aFracao
// decimals; too many integer digits give scientific notation.
std::string CurrencyToXsdCurrencyExtended(double aCurrency, int aInteiro, int aFracao);

// --- text --------------------------------------------------------------------------

// s padded with copies of c up to L characters, in front when Front is true;
// a text of L characters or more is returned unchanged.
std::string PadC(const std::string& s, int L, char32_t c, bool Front);
// Value laid out by an edit mask (see docs/script-helpers.md for the mask language).
std::string FormatMaskText(const std::string& EditMask, const std::string& Value);
// Result := Format(aFormat, aArgs).
void FmtStr(std::string& Result, const std::string& aFormat, const std::vector<rtl::TVarRec>& aArgs);
// Index of the first value equal to AText ignoring case (accents included), or -1.
int AnsiIndexText(const std::string& AText, std::span<const std::string> AValues);
// Whether one of AValues equals AText ignoring case.
bool AnsiMatchText(const std::string& AText, std::span<const std::string> AValues);

// --- escaping ----------------------------------------------------------------------

// True when the text, trimmed of characters of code 32 or below, begins with
// "&lt;" and ends with "&gt;".
bool IsXmlEscaped(const std::string& aXML);
// "&", "<", ">", '"' and "'" replaced by their entities (the ampersand first).
std::string EscapeXml(const std::string& aXML);
// The five entities replaced by their characters, "&amp;" last (so
// "&amp;lt;" becomes "&lt;").
std::string UnescapeXml(const std::string& aXML);
// The XML carried inside aXML: the content of its first CDATA section, or
// else the escaped text from the first "&lt;" up to the next "<", unescaped;
// the text unchanged when it has neither.
std::string ExtractEscapedContent(const std::string& aXML);
// aXML without CR LF pairs and tabs, and without blanks right after a ">".
std::string ExtractXMLIndent(const std::string& aXML);

// --- XML selection -------------------------------------------------------------------
// The XML functions answer empty, false or 0 for text that does not pass
// IsWellFormedXml (kvoNFSeXmlUtils); an XPath expression the DOM rejects
// raises xml::EXmlError.
//
// Each also takes the text as a TXmlText: the text with a key that names it
// while it stays unchanged (the script engine's text identity). Equal nonzero
// keys promise the same text, so the cache below finds a document it has
// parsed without comparing the text, and keeps no copy of it; key 0 makes it
// compare the text.
struct TXmlText {
  const std::string& Text;
  std::uint64_t Key = 0;
};
// The XML of the first node aComando selects, or empty.
std::string XmlSelect(const std::string& aXml, const std::string& aComando);
std::string XmlSelect(TXmlText aXml, const std::string& aComando);
// Sets aValor to the text of the first node aComando selects and answers
// true; aValor empty and false when nothing is selected.
bool XmlSelectNodeValue(const std::string& aXml, const std::string& aComando, std::string& aValor);
bool XmlSelectNodeValue(TXmlText aXml, const std::string& aComando, std::string& aValor);
// The number of nodes aComando selects.
int XmlSelectCountNode(const std::string& aXml, const std::string& aComando);
int XmlSelectCountNode(TXmlText aXml, const std::string& aComando);
// The XML of the node at aIndex (from 0) among those aComando selects; empty
// when aIndex is outside 0..count-1.
std::string XmlSelectItemIndexNode(const std::string& aXml, const std::string& aComando, int aIndex);
std::string XmlSelectItemIndexNode(TXmlText aXml, const std::string& aComando, int aIndex);
// The XML functions keep, per thread, the last two documents they parsed
// and the last node list selected in each (scripts ask the same answer over
// and over). This frees them; the converter calls it at the end of every
// conversion, so no answer outlives the conversion that read it.
void ReleaseXmlSelectionCache();
// Nonzero while the selection cache holds a document on this thread: the
// bytes of text it keeps (a keyed text is not kept) and one per document; 0
// once released.
size_t XmlSelectionCacheBytes();
// The cached document of aXml (parsed now when the cache does not hold it), or
// null when the text is not well-formed. It stays valid until the cache lets
// it go (two other texts, or ReleaseXmlSelectionCache); callers that keep it
// longer share its tree (xml::TXmlDocument::ShareTree). For readers of the
// same text, such as the dataset tree's XML reader, which then need not parse it again.
const xml::TXmlDocument* XmlTextDocument(TXmlText aXml);
// Names the text the last XmlDeepNodeSearch answered (with the key it has
// from now on): when that text is the root element of the searched document,
// alone at its top, the cache serves it from the searched document's tree
// instead of parsing it again (that tree minus the XML declaration is what it
// would parse to). Nothing otherwise.
void AdoptXmlSearchResult(TXmlText aResult);
// The XML of the first element, in document order and also inside escaped
// XML carried as text, whose local name is aNodeName and in whose XML
// aValidationCommand selects a node (an empty command accepts every such
// element); empty when there is none.
std::string XmlDeepNodeSearch(const std::string& aXml, const std::string& aNodeName,
                              const std::string& aValidationCommand);
// The same; the document of aXml is the selection cache's (and stays in it).
std::string XmlDeepNodeSearch(TXmlText aXml, const std::string& aNodeName, const std::string& aValidationCommand);

// --- regular expressions ------------------------------------------------------------

// Index (from 0, blank lines not counted) of the pattern among the non-blank
// lines of aListaRegEx whose match starts earliest in aTexto (ties to the
// earlier pattern), or -1 when none matches. rtl::EConvertError "Lista de
// strings aListaRegEx não está instanciada" for a null list.
int ReconhecerPadrao(const std::string& aTexto, const rtl::TStrings* aListaRegEx);
// Sets aSubstring to the first match of aRegEx in aTexto and answers true;
// aSubstring empty and false when there is none.
bool ObterStringRegEx(const std::string& aTexto, const std::string& aRegEx, std::string& aSubstring);

}  // namespace kvo
