#include "script/kvoXsdHelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Utf8.h"
#include "platform/regex/Regex.h"
#include "platform/rtl/ThreadOwn.h"
#include "platform/xml/XmlDom.h"

namespace kvo {

const char* const XSDDATETIMEFORMAT = "YYYY-MM-DD\"T\"hh:mm:ss.zzz";
const char* const XSDDATEFORMAT = "YYYY-MM-DD";

namespace {

// Every occurrence of aOld replaced by aNew, left to right (built anew, so
// many replacements in a large text stay linear).
std::string ReplaceAll(const std::string& aText, std::string_view aOld, std::string_view aNew) {
  std::size_t p = aText.find(aOld);
  if (p == std::string::npos) return aText;
  std::string out;
  out.reserve(aText.size() + aText.size() / 8);
  std::size_t from = 0;
  for (; p != std::string::npos; p = aText.find(aOld, from)) {
    out.append(aText, from, p - from);
    out.append(aNew);
    from = p + aOld.size();
  }
  out.append(aText, from, std::string::npos);
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// --- errors and debugging -------------------------------------------------------

void RaiseException(const std::string& Msg) { throw rtl::Exception(Msg); }

void OutputDebugString(const std::string& OutputString) { rtl::OutputDebugString(OutputString); }

// --- numbers ----------------------------------------------------------------------

bool IntInArray(std::int32_t aInteger, std::span<const std::int32_t> aArray) {
  for (std::int32_t v : aArray)
    if (v == aInteger) return true;
  return false;
}

double MaxDouble(double A, double B) { return A > B ? A : B; }
double MinDouble(double A, double B) { return A < B ? A : B; }

// --- dates ------------------------------------------------------------------------

namespace {

const char* const kXsdFormatMessage =
    "aXsdDateTime não está no formato \"[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]\".";

// Reads the run of digits at the front of aRest as a 32-bit number and drops
// it with the one character after it; 0 and nothing dropped when aRest does
// not start with a digit. Empty optional on overflow.
std::optional<int> ReadNumber(std::string_view& aRest) {
  std::size_t n = 0;
  std::int64_t v = 0;
  while (n < aRest.size() && IsDigit(aRest[n])) {
    v = v * 10 + (aRest[n] - '0');
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    ++n;
  }
  if (n == 0) return 0;
  aRest.remove_prefix(std::min(n + 1, aRest.size()));
  return static_cast<int>(v);
}

}  // namespace

TDateTime XsdDateTimeToDateTime(const std::string& aXsdDateTime) {
  if (aXsdDateTime.empty()) throw rtl::EConvertError(kXsdFormatMessage);
  std::string_view rest(aXsdDateTime);
  if (rest.front() == '-') rest.remove_prefix(1);
  int parts[6] = {};
  for (int i = 0; i < 5; ++i) {
    auto v = ReadNumber(rest);
    if (!v) throw rtl::EConvertError(kXsdFormatMessage);
    parts[i] = *v;
  }
  const bool fraction = rest.find('.') != std::string_view::npos;
  auto secs = ReadNumber(rest);
  if (!secs) throw rtl::EConvertError(kXsdFormatMessage);
  parts[5] = *secs;
  int msecs = 0;
  if (fraction) {
    // The first three fraction digits as written, padded with zeros on the right.
    int digits = 0;
    for (std::size_t i = 0; i < rest.size() && IsDigit(rest[i]) && digits < 3; ++i, ++digits)
      msecs = msecs * 10 + (rest[i] - '0');
    for (; digits < 3; ++digits) msecs *= 10;
  }
  TDateTime result = 0;
  if (!rtl::TryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], msecs, result))
    throw rtl::EConvertError(kXsdFormatMessage);
  return result;
}

std::string DateTimeToXsdDateTime(TDateTime aDateTime) {
  return rtl::FormatDateTime(XSDDATETIMEFORMAT, aDateTime);
}

TDateTime AnyDateTimeToDateTime(const std::string& aAnyDateTime) {
  TDateTime result = 0;
  if (rtl::TryStrToDateTime(aAnyDateTime, result, rtl::TFormatSettings::BrazilianDefaults())) return result;
  try {
    return XsdDateTimeToDateTime(aAnyDateTime);
  } catch (const rtl::EConvertError&) {
    throw rtl::EConvertError("Data especificada não pertence a nenhum formato conhecido");
  }
}

std::string FormatAnyDateTime(const std::string& aAnyDateTime, const std::string& aFormat) {
  return rtl::FormatDateTime(aFormat, AnyDateTimeToDateTime(aAnyDateTime));
}

bool IsValidDate(int AYear, int AMonth, int ADay) { return rtl::IsValidDate(AYear, AMonth, ADay); }

// --- money ------------------------------------------------------------------------

double XsdCurrencyToCurrency(const std::string& aXsdCurrency) {
  rtl::TFormatSettings& settings = rtl::FormatSettings();  // this thread's settings only
  settings.DecimalSeparator = ',';
  return rtl::StrToFloat(ReplaceAll(aXsdCurrency, ".", ","), settings);
}

rtl::Currency AnyCurrencyToCurrency(const std::string& aCurrencyStr) {
  int separators = 0;
  for (char c : aCurrencyStr)
    if (c == ',' || c == '.') ++separators;
  if (separators > 1) RaiseException("Favor usar apenas um delimitador para o valor monetário");
  const std::string text = rtl::Trim(aCurrencyStr).empty() ? std::string("0") : aCurrencyStr;
  return rtl::Currency::FromDouble(XsdCurrencyToCurrency(text));
}

// The platform's fixed notation keeps 15 significant digits, which turns
// amounts of 15 integer digits into "1E15" and cuts the cents of 14. The
// amount is read here from the shortest decimal text that gives the same
// double back (up to 17 digits), rounded half away from zero to aFracao
// decimals; more integer digits than aInteiro keep the platform's
// scientific notation.
std::string CurrencyToXsdCurrencyExtended(double aCurrency, int aInteiro, int aFracao) {
  rtl::TFormatSettings settings = rtl::FormatSettings();
  settings.DecimalSeparator = '.';
  auto platform = [&] {
    return ReplaceAll(rtl::FloatToStrF(aCurrency, rtl::ffFixed, aInteiro, aFracao, settings), ",", ".");
  };
  if (!std::isfinite(aCurrency) || aInteiro < 1) return platform();
  aFracao = std::clamp(aFracao, 0, 18);
  std::string digits;
  int exponent = 0;  // digits before the decimal point
  if (aCurrency != 0) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(aCurrency), std::chars_format::scientific);
    const std::string text(buf, r.ptr);
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
      if (text[i] >= '0' && text[i] <= '9') digits.push_back(text[i]);
    exponent = std::stoi(text.substr(e + 1)) + 1;
  }
  if (!digits.empty() && exponent > aInteiro) return platform();
  // Round to the digits shown.
  const int keep = std::min(exponent + aFracao, aInteiro);
  if (keep < static_cast<int>(digits.size())) {
    if (keep < 0) {
      digits.clear();
    } else {
      const bool up = digits[static_cast<size_t>(keep)] >= '5';
      digits.resize(static_cast<size_t>(keep));
      if (up) {
        int i = keep - 1;
        for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) ++digits[static_cast<size_t>(i)];
        else {
          digits.insert(digits.begin(), '1');
          ++exponent;
        }
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) exponent = 0;
  if (!digits.empty() && exponent > aInteiro) return platform();
  auto digitAt = [&](int i) { return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0'; };
  std::string out;
  if (aCurrency < 0 && !digits.empty()) out.push_back('-');
  if (exponent <= 0) out.push_back('0');
  for (int i = 0; i < exponent; ++i) out.push_back(digitAt(i));
  if (aFracao > 0) {
    out.push_back('.');
    for (int i = 0; i < aFracao; ++i) out.push_back(digitAt(exponent + i));
  }
  return out;
}

std::string CurrencyToXsdCurrency(double aCurrency) { return CurrencyToXsdCurrencyExtended(aCurrency, 18, 2); }

// --- text -------------------------------------------------------------------------

std::string PadC(const std::string& s, int L, char32_t c, bool Front) {
  const int len = rtl::Length(s);
  if (len >= L) return s;
  const std::string pad = rtl::StringOfChar(c, L - len);
  return Front ? pad + s : s + pad;
}

void FmtStr(std::string& Result, const std::string& aFormat, const std::vector<rtl::TVarRec>& aArgs) {
  Result = rtl::Format(aFormat, aArgs);
}

int AnsiIndexText(const std::string& AText, std::span<const std::string> AValues) {
  for (std::size_t i = 0; i < AValues.size(); ++i)
    if (rtl::AnsiSameText(AText, AValues[i])) return static_cast<int>(i);
  return -1;
}

bool AnsiMatchText(const std::string& AText, std::span<const std::string> AValues) {
  return AnsiIndexText(AText, AValues) >= 0;
}

// --- escaping -------------------------------------------------------------------

bool IsXmlEscaped(const std::string& aXML) {
  // trimmed as rtl::Trim does (characters of code 32 or below), without a copy
  std::string_view t(aXML);
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 32) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.remove_suffix(1);
  return t.starts_with("&lt;") && t.ends_with("&gt;");
}

std::string EscapeXml(const std::string& aXML) {
  std::string s = ReplaceAll(aXML, "&", "&amp;");
  s = ReplaceAll(s, "<", "&lt;");
  s = ReplaceAll(s, ">", "&gt;");
  s = ReplaceAll(s, "\"", "&quot;");
  return ReplaceAll(s, "'", "&apos;");
}

std::string UnescapeXml(const std::string& aXML) {
  std::string s = ReplaceAll(aXML, "&apos;", "'");
  s = ReplaceAll(s, "&quot;", "\"");
  s = ReplaceAll(s, "&gt;", ">");
  s = ReplaceAll(s, "&lt;", "<");
  return ReplaceAll(s, "&amp;", "&");
}

std::string ExtractEscapedContent(const std::string& aXML) {
  static constexpr std::string_view kCData = "<![CDATA[";
  if (std::size_t p = aXML.find(kCData); p != std::string::npos) {
    std::string rest = aXML.substr(p + kCData.size());
    if (std::size_t e = rest.find("]]>"); e != std::string::npos) rest.erase(e);
    return rest;
  }
  if (std::size_t p = aXML.find("&lt;"); p != std::string::npos) {
    std::string rest = aXML.substr(p);
    if (std::size_t e = rest.find('<'); e != std::string::npos) rest.erase(e);
    return UnescapeXml(rest);
  }
  return aXML;
}

std::string ExtractXMLIndent(const std::string& aXML) {
  std::string s = ReplaceAll(aXML, "\r\n", "");
  s = ReplaceAll(s, "\t", "");
  // Collapses every run of blanks after a ">" (the repeated replacement of
  // "> " by ">" comes to the same).
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == '>') continue;
    out.push_back(c);
  }
  return out;
}

// --- XML selection ------------------------------------------------------------------

namespace {

// Loads aXml into aDoc under the same rules as IsWellFormedXml (a document
// type declaration is refused) and answers whether it loaded. One load serves
// both the test and the selection that follows.
bool LoadWellFormed(xml::TXmlDocument& aDoc, const std::string& aXml) {
  aDoc.SetProhibitDTD(true);
  return aDoc.LoadXml(aXml);
}

}  // namespace

namespace {

// The last two documents the XML functions loaded on this thread, each with
// the last node list selected in it. Scripts call them over and over with the
// same answer text (count the nodes, then fetch each by its index), and often
// with two texts in turn (an envelope and the answer taken out of it), which
// would otherwise parse the whole text and run the XPath at every call.
// Reusing a document changes no result: it is only read, and it is reused
// for a text with the same nonzero key (which names an unchanged text) or,
// for a text without a key, one equal byte for byte.
struct TCachedText {
  std::uint64_t Key = 0;                   // key of the text loaded, 0: Text holds it
  std::string Text;
  std::shared_ptr<xml::TXmlDocument> Doc;  // null: an empty slot
  bool Loaded = false;                     // whether the text was well-formed
  std::string XPath;                       // expression of Nodes
  bool HasNodes = false;
  xml::TXmlNodeList Nodes;
};

struct TSelectionCache {
  TCachedText Slots[2];  // the most recent first
  // The document whose root element (its only top-level node) the last deep
  // search answered, until that answer is named (AdoptXmlSearchResult).
  std::shared_ptr<xml::TXmlDocument> Found;
};

TSelectionCache& Cache() {
  return rtl::ThreadOwn<TSelectionCache>();
}

bool Holds(const TCachedText& aSlot, TXmlText aXml) {
  return aSlot.Doc && (aXml.Key ? aSlot.Key == aXml.Key : aSlot.Key == 0 && aSlot.Text == aXml.Text);
}

// The slot of aXml, parsed when neither slot holds it (the older one goes).
TCachedText& Entry(TXmlText aXml) {
  TSelectionCache& c = Cache();
  if (Holds(c.Slots[0], aXml)) return c.Slots[0];
  if (Holds(c.Slots[1], aXml)) {
    std::swap(c.Slots[0], c.Slots[1]);
    return c.Slots[0];
  }
  c.Slots[1] = TCachedText();
  std::swap(c.Slots[0], c.Slots[1]);
  TCachedText& e = c.Slots[0];
  auto doc = std::make_shared<xml::TXmlDocument>();
  e.Loaded = LoadWellFormed(*doc, aXml.Text);
  e.Doc = std::move(doc);
  e.Key = aXml.Key;
  if (!aXml.Key) e.Text = aXml.Text;
  return e;
}

// The document of aXml, or null when it is not well-formed.
const xml::TXmlDocument* Document(TXmlText aXml) {
  TCachedText& e = Entry(aXml);
  return e.Loaded ? e.Doc.get() : nullptr;
}

// Every node aComando selects in the (well-formed) document of aXml.
const xml::TXmlNodeList& Nodes(TXmlText aXml, const std::string& aComando) {
  TCachedText& e = Entry(aXml);
  if (!e.HasNodes || e.XPath != aComando) {
    e.HasNodes = false;
    e.Nodes = e.Doc->SelectNodes(aComando);  // may raise for a bad expression
    e.XPath = aComando;
    e.HasNodes = true;
  }
  return e.Nodes;
}

}  // namespace

void ReleaseXmlSelectionCache() {
  TSelectionCache& c = Cache();
  for (TCachedText& slot : c.Slots) {
    slot = TCachedText();
    std::string().swap(slot.Text);
  }
  c.Found.reset();
}

size_t XmlSelectionCacheBytes() {
  const TSelectionCache& c = Cache();
  size_t bytes = 0;
  for (const TCachedText& slot : c.Slots)
    if (slot.Doc) bytes += slot.Text.size() + 1;
  return bytes;
}

const xml::TXmlDocument* XmlTextDocument(TXmlText aXml) { return Document(aXml); }

void AdoptXmlSearchResult(TXmlText aResult) {
  TSelectionCache& c = Cache();
  std::shared_ptr<xml::TXmlDocument> found = std::move(c.Found);
  c.Found.reset();
  if (!found || aResult.Text.empty()) return;
  // The answer is the root element of `found` written out; read again it
  // gives that tree without the declaration and the top-level siblings,
  // which `found` has none of. The text `found` was parsed from stops being
  // served from it, since its declaration goes; a tree that another reader
  // shares keeps its declaration, and the answer is parsed when it is asked about.
  for (TCachedText& slot : c.Slots)
    if (slot.Doc == found) {
      slot.Nodes = xml::TXmlNodeList();  // its handles hold the tree too
      slot.HasNodes = false;
    }
  if (!found->HoldsTreeAlone()) return;
  for (TCachedText& slot : c.Slots)
    if (slot.Doc == found) slot = TCachedText();
  if (!c.Slots[0].Doc) std::swap(c.Slots[0], c.Slots[1]);
  found->ForgetDeclaration();
  c.Slots[1] = TCachedText();
  std::swap(c.Slots[0], c.Slots[1]);
  TCachedText& e = c.Slots[0];
  e.Doc = std::move(found);
  e.Loaded = true;
  e.Key = aResult.Key;
  if (!aResult.Key) e.Text = aResult.Text;
}

std::string XmlSelect(const std::string& aXml, const std::string& aComando) { return XmlSelect(TXmlText{aXml}, aComando); }
bool XmlSelectNodeValue(const std::string& aXml, const std::string& aComando, std::string& aValor) {
  return XmlSelectNodeValue(TXmlText{aXml}, aComando, aValor);
}
int XmlSelectCountNode(const std::string& aXml, const std::string& aComando) {
  return XmlSelectCountNode(TXmlText{aXml}, aComando);
}
std::string XmlSelectItemIndexNode(const std::string& aXml, const std::string& aComando, int aIndex) {
  return XmlSelectItemIndexNode(TXmlText{aXml}, aComando, aIndex);
}

std::string XmlSelect(TXmlText aXml, const std::string& aComando) {
  const xml::TXmlDocument* doc = Document(aXml);
  if (!doc) return {};
  xml::TXmlNode node = doc->SelectSingleNode(aComando);
  return node ? node.Xml() : std::string();
}

bool XmlSelectNodeValue(TXmlText aXml, const std::string& aComando, std::string& aValor) {
  aValor.clear();
  const xml::TXmlDocument* doc = Document(aXml);
  if (!doc) return false;
  xml::TXmlNode node = doc->SelectSingleNode(aComando);
  if (!node) return false;
  aValor = node.TypedValue();
  return true;
}

int XmlSelectCountNode(TXmlText aXml, const std::string& aComando) {
  const xml::TXmlDocument* doc = Document(aXml);
  return doc ? Nodes(aXml, aComando).Length() : 0;
}

std::string XmlSelectItemIndexNode(TXmlText aXml, const std::string& aComando, int aIndex) {
  const xml::TXmlDocument* doc = Document(aXml);
  if (!doc) return {};
  xml::TXmlNode node = Nodes(aXml, aComando).Item(aIndex);  // null outside the list
  return node ? node.Xml() : std::string();
}

namespace {

// Escaped documents nested deeper than this are not searched: every level
// is a new document, and a hostile text could otherwise nest them without end.
constexpr int kMaxEscapedDepth = 32;

struct TDeepSearch {
  const std::string& NodeName;
  const std::string& Validation;

  // Whether Validation selects a node in aOwn, the XML of aNode read as a
  // document of its own. Read apart from the selection cache, whose document
  // (the answer the script goes on to ask about) it would otherwise replace.
  // "/*" selects the root of any document: the XML of a document's own root
  // element (which declares every prefix it uses) is one.
  bool Accepts(const std::string& aOwn, const xml::TXmlNode& aNode) const {
    if (Validation.empty()) return true;
    if (Validation == "/*") {
      xml::TXmlNode parent = aNode.ParentNode();
      if (parent && parent.NodeType() == xml::TXmlNodeType::Document) return true;
    }
    xml::TXmlDocument doc;
    if (!LoadWellFormed(doc, aOwn)) return false;
    return static_cast<bool>(doc.SelectSingleNode(Validation));
  }

  std::string Document(const std::string& aXml, int aDepth) const {
    if (aDepth > kMaxEscapedDepth) return {};
    std::string unescaped;
    const bool escaped = IsXmlEscaped(aXml);
    if (escaped) unescaped = UnescapeXml(aXml);
    xml::TXmlDocument doc;
    if (!LoadWellFormed(doc, escaped ? unescaped : aXml)) return {};
    xml::TXmlNode root = doc.SelectSingleNode("*");
    return root ? Node(root, aDepth) : std::string();
  }

  // The search in the text the script passed: its document comes from the
  // selection cache (and stays there), unless the whole text is escaped.
  std::string Outer(TXmlText aXml) const {
    TSelectionCache& c = Cache();
    c.Found.reset();
    if (IsXmlEscaped(aXml.Text)) return Document(aXml.Text, 0);
    TCachedText& e = Entry(aXml);
    if (!e.Loaded) return {};
    const std::shared_ptr<xml::TXmlDocument> doc = e.Doc;  // the slot may be replaced by a nested search
    xml::TXmlNode root = doc->SelectSingleNode("*");
    if (!root) return {};
    std::string found = Node(root, 0);
    // The root element, alone at the top: its text reads back as this tree.
    if (!found.empty() && FoundRoot && !root.PreviousSibling() && !root.NextSibling()) c.Found = doc;
    return found;
  }

  mutable bool FoundRoot = false;  // the last element accepted by Node at depth 0 was its root

  // The first element named NodeName in document order below and including
  // aRoot, looking into escaped documents carried as text. The walk keeps no
  // stack of its own: a document of any depth is searched in constant stack.
  std::string Node(const xml::TXmlNode& aRoot, int aDepth) const {
    xml::TXmlNode n = aRoot;
    while (true) {
      if (n.NodeType() == xml::TXmlNodeType::Element) {
        if (n.LocalName() == NodeName) {
          std::string own = n.Xml();
          if (Accepts(own, n)) {
            FoundRoot = aDepth == 0 && n == aRoot;
            return own;
          }
        }
        xml::TXmlNode first = n.FirstChild();
        if (first) {
          n = first;
          continue;
        }
      } else {
        // Escaped XML travels as text (or CDATA) inside the element.
        std::string text = n.Xml();
        if (IsXmlEscaped(text)) {
          std::string found = Document(text, aDepth + 1);
          if (!found.empty()) return found;
        }
      }
      while (n != aRoot && !n.NextSibling()) n = n.ParentNode();
      if (n == aRoot) return {};
      n = n.NextSibling();
    }
  }
};

}  // namespace

std::string XmlDeepNodeSearch(const std::string& aXml, const std::string& aNodeName,
                              const std::string& aValidationCommand) {
  return XmlDeepNodeSearch(TXmlText{aXml}, aNodeName, aValidationCommand);
}

std::string XmlDeepNodeSearch(TXmlText aXml, const std::string& aNodeName, const std::string& aValidationCommand) {
  return TDeepSearch{aNodeName, aValidationCommand}.Outer(aXml);
}

// --- regular expressions ---------------------------------------------------------

namespace {

// First match of aPattern in aSubject: its byte offset and length. A pattern
// that does not compile raises rx::ERegexCompileError.
bool RegexFirstMatch(const std::string& aPattern, const std::string& aSubject, std::size_t& aStart,
                     std::size_t& aLength) {
  const rx::TRegexMatch m = rx::TRegex(aPattern).Match(aSubject);
  if (!m.Found) return false;
  aStart = m.Whole().ByteOffset;
  aLength = m.Whole().ByteLength;
  return true;
}

}  // namespace

int ReconhecerPadrao(const std::string& aTexto, const rtl::TStrings* aListaRegEx) {
  if (!aListaRegEx) throw rtl::EConvertError("Lista de strings aListaRegEx não está instanciada");
  int best = -1;
  std::size_t bestStart = std::string::npos;
  int index = 0;
  for (int i = 0; i < aListaRegEx->Count(); ++i) {
    const std::string& line = aListaRegEx->Strings(i);
    if (rtl::Trim(line).empty()) continue;
    std::size_t start = 0, length = 0;
    if (RegexFirstMatch(line, aTexto, start, length) && (best < 0 || start < bestStart)) {
      best = index;
      bestStart = start;
      if (start == 0) break;  // nothing can start earlier
    }
    ++index;
  }
  return best;
}

bool ObterStringRegEx(const std::string& aTexto, const std::string& aRegEx, std::string& aSubstring) {
  aSubstring.clear();
  std::size_t start = 0, length = 0;
  if (!RegexFirstMatch(aRegEx, aTexto, start, length)) return false;
  aSubstring = aTexto.substr(start, length);
  return true;
}

}  // namespace kvo
