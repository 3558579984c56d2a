/*
 * Gives Pascal scripts a library of text, file, date, money, XML and regular-expression routines
 * by pairing Pascal declarations with small C++ adapters. An adapter reads the script's arguments
 * from a Call, runs the C++ routine and puts the answer back as the script result or into a var
 * argument. Tables() joins the declarations into one text for the compiler and keeps the list of
 * adapters; both are made on first use and then shared by the plugin objects. CompileImport1 hands
 * over that text and ExecImport1 binds the adapters by name, so a name must read the same in both
 * places.
 */
#include "script/uPSI_SysUtils.h"

#include <vector>

#include "platform/pascal/Convert.h"
#include "platform/pascal/Runtime.h"
#include "platform/pascal/imports/ImportSupport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variants.h"
#include "script/kvoXsdHelpers.h"
#include "xsd/kvoNFSeXsdValidacao.h"

namespace kvo {

namespace {

using ps::Call;
using ps::Tag;
using ps::Value;

// The elements of an open-array argument.
const std::vector<Value>& ArrayArg(const Call& c, int i) {
  // The function returns a reference, so the fallback must outlive the call; a static empty vector
  // does, where a temporary would dangle.
  static const std::vector<Value> kEmpty;
  const Value& v = c.Arg(i);
  // A value that is no array, or an array value with no storage behind it, reads as having no
  // elements, so callers can loop without a test.
  return v.tag() == Tag::Arr && v.arr() ? v.arr()->v : kEmpty;
}

// Keeps the order of the elements, so a position found in this vector is also the position in the
// script's array. Elements that are not text are converted to it.
std::vector<std::string> StringsArg(Call& c, int i) {
  std::vector<std::string> out;
  for (const Value& v : ArrayArg(c, i)) out.push_back(ps::ToStr(c.Engine(), v));
  return out;
}

// An array-of-const argument as format arguments.
std::vector<rtl::TVarRec> VarRecsArg(Call& c, int i) {
  // The tag picks the kind of TVarRec, so rtl::Format receives a number as a number and not as its
  // text. Strings, and the tags not named below, travel as text.
  std::vector<rtl::TVarRec> out;
  for (const Value& v : ArrayArg(c, i)) {
    switch (v.tag()) {
      case Tag::Int: out.emplace_back(static_cast<int64_t>(v.i())); break;
      case Tag::Float: out.emplace_back(v.d()); break;
      // Currency is held as an integer count of ten-thousandths and is scaled back here: 123400
      // becomes 12.34. The division is done in double because an integer division would give 12.
      case Tag::Cur: out.emplace_back(static_cast<double>(v.i()) / 10000.0); break;
      case Tag::Bool: out.emplace_back(v.b()); break;
      case Tag::Char: out.emplace_back(static_cast<char32_t>(v.i())); break;
      default: out.emplace_back(ps::ToStr(c.Engine(), v)); break;
    }
  }
  return out;
}

// The bits are tested at the positions of the rtl constants, so the order of TReplaceFlag in
// kBaseDecl must agree with the rtl enumeration. An argument that is no set, or a set without
// storage, gives empty flags.
rtl::TReplaceFlags FlagsArg(const Call& c, int i) {
  rtl::TReplaceFlags f;
  const Value& v = c.Arg(i);
  if (v.tag() != Tag::Set || !v.set()) return f;
  // Both flags are tested together first, since either of the single tests below would return at
  // once and lose the other flag.
  if (v.set()->bits.test(rtl::rfReplaceAll) && v.set()->bits.test(rtl::rfIgnoreCase)) return {rtl::rfReplaceAll, rtl::rfIgnoreCase};
  if (v.set()->bits.test(rtl::rfReplaceAll)) return rtl::rfReplaceAll;
  if (v.set()->bits.test(rtl::rfIgnoreCase)) return rtl::rfIgnoreCase;
  return f;
}

// A text argument with its identity, for the XML selection cache.
TXmlText XmlArg(const Call& c, int i) { return TXmlText{c.StrRef(i), c.TextKey(i)}; }

// Hands the scaled integer over as it is, with no trip through double, so no rounding creeps in:
// 12.34 travels as 123400.
void ReturnCurrency(Call& c, rtl::Currency v) { c.Return(Value::Cur(v.Raw())); }

// The base registration: types, functions and constants the list relies on.
const char* const kBaseDecl = R"(
type
  TDateTime = Double;
  TReplaceFlag = (rfReplaceAll, rfIgnoreCase);
  TReplaceFlags = set of TReplaceFlag;
const
  MaxInt: LongInt = 2147483647;
  XSDDATETIMEFORMAT: String = 'YYYY-MM-DD"T"hh:mm:ss.zzz';
  XSDDATEFORMAT: String = 'YYYY-MM-DD';
)";

// These entries carry no closing semicolon because Tables() adds it. A function added here also
// needs a line in BindBase under the same name, as the text alone binds no routine.
const char* const kBaseFunctions[] = {
    "function Format(const Format: string; const Args: array of const): string",
    "function SameText(const S1, S2 : string) : Boolean",
    "procedure FmtStr(var Result: string; const Format: string; const Args: array of const)",
    "function AnsiIndexText(const AText: string; const AValues: array of string): Integer",
    "function AnsiMatchText(const AText: string; const AValues: array of string): Boolean",
    "function FormatMaskText(const EditMask: string; const Value: string ): string",
};

void BindFormat(Call& c) { c.ReturnStr(rtl::Format(c.StrRef(0), VarRecsArg(c, 1))); }
void BindSameText(Call& c) { c.ReturnBool(rtl::SameText(c.StrRef(0), c.StrRef(1))); }
// Argument 0 is the var parameter that receives the text, so the format is at 1 and the values at
// 2. The text is built in a local and stored last, which keeps the destination unchanged while the
// format and values are read.
void BindFmtStr(Call& c) {
  std::string r;
  FmtStr(r, c.StrRef(1), VarRecsArg(c, 2));
  c.VarArg(0) = Value::Str(std::move(r));
}
void BindAnsiIndexText(Call& c) {
  const std::vector<std::string> v = StringsArg(c, 1);
  c.ReturnInt(AnsiIndexText(c.StrRef(0), v));
}
void BindAnsiMatchText(Call& c) {
  const std::vector<std::string> v = StringsArg(c, 1);
  c.ReturnBool(AnsiMatchText(c.StrRef(0), v));
}
void BindFormatMaskText(Call& c) { c.ReturnStr(FormatMaskText(c.StrRef(0), c.StrRef(1))); }

// FmtStr and FormatMaskText are registered again from the list by ExecImport1. Both registrations
// name the same C++ routine, so a script reaches the same code through either one.
void BindBase(ps::TPSExec& aExec) {
  aExec.RegisterFunction("Format", BindFormat);
  aExec.RegisterFunction("SameText", BindSameText);
  aExec.RegisterFunction("FmtStr", BindFmtStr);
  aExec.RegisterFunction("AnsiIndexText", BindAnsiIndexText);
  aExec.RegisterFunction("AnsiMatchText", BindAnsiMatchText);
  aExec.RegisterFunction("FormatMaskText", BindFormatMaskText);
}

// The list, in the order scripts see it.
void FillList(TkvoPluginFunctionList& l) {
  // Arguments are read by position from 0, with a reader that fits the type declared beside it, so
  // a changed declaration means changed indexes and readers. Add receives no separate name: the
  // NomeProc bound later has to come from the declaration.
  l.Add("function CompareStr(const S1, S2: string): Integer;", [](Call& c) { c.ReturnInt(rtl::CompareStr(c.StrRef(0), c.StrRef(1))); });
  l.Add("function CompareText(const S1, S2: string): Integer;", [](Call& c) { c.ReturnInt(rtl::CompareText(c.StrRef(0), c.StrRef(1))); });
  // ToCurScaled yields the scaled integer and FromRaw takes it without scaling again. Reading the
  // argument with c.Float instead would bring in binary rounding.
  l.Add("function CurrToStr(Value: Currency): string;",
        [](Call& c) { c.ReturnStr(rtl::CurrToStr(rtl::Currency::FromRaw(ps::ToCurScaled(c.Engine(), c.Arg(0))))); });
  l.Add("function CreateDir(const Dir: string): Boolean;", [](Call& c) { c.ReturnBool(rtl::CreateDir(c.StrRef(0))); });
  l.Add("function CurrentYear: Word;", [](Call& c) { c.ReturnInt(rtl::CurrentYear()); });
  // TDateTime is a plain Double in kBaseDecl, which is why the list reads dates with Float and
  // returns them with ReturnFloat. By Pascal convention the whole part counts days and the
  // fraction is the time of day, so 0.25 is six in the morning.
  l.Add("function DateTimeToStr(const DateTime: TDateTime): string;", [](Call& c) { c.ReturnStr(rtl::DateTimeToStr(c.Float(0))); });
  l.Add("function DeleteFile(const FileName: string): Boolean;", [](Call& c) { c.ReturnBool(rtl::DeleteFile(c.StrRef(0))); });
  l.Add("function DirectoryExists(const Directory: string): Boolean;", [](Call& c) { c.ReturnBool(rtl::DirectoryExists(c.StrRef(0))); });
  l.Add("function ExpandFileName(const FileName: string): string;", [](Call& c) { c.ReturnStr(rtl::ExpandFileName(c.StrRef(0))); });
  l.Add("function ExtractFileDir(const FileName: string): string;", [](Call& c) { c.ReturnStr(rtl::ExtractFileDir(c.StrRef(0))); });
  l.Add("function ExtractFileExt(const FileName: string): string;", [](Call& c) { c.ReturnStr(rtl::ExtractFileExt(c.StrRef(0))); });
  l.Add("function ExtractFileName(const FileName: string): string;", [](Call& c) { c.ReturnStr(rtl::ExtractFileName(c.StrRef(0))); });
  l.Add("function ExtractFilePath(const FileName: string): string;", [](Call& c) { c.ReturnStr(rtl::ExtractFilePath(c.StrRef(0))); });
  l.Add("function ExtractRelativePath(const BaseName, DestName: string): string;",
        [](Call& c) { c.ReturnStr(rtl::ExtractRelativePath(c.StrRef(0), c.StrRef(1))); });
  l.Add("function FileExists(const FileName: string): Boolean;", [](Call& c) { c.ReturnBool(rtl::FileExists(c.StrRef(0))); });
  l.Add("function FloatToCurr(const Value: Extended): Currency;", [](Call& c) { ReturnCurrency(c, rtl::FloatToCurr(c.Float(0))); });
  l.Add("function StringReplace(const S, OldPattern, NewPattern: string; Flags: TReplaceFlags): string;",
        [](Call& c) { c.ReturnStr(rtl::StringReplace(c.StrRef(0), c.StrRef(1), c.StrRef(2), FlagsArg(c, 3))); });
  l.Add("function AnsiPos(const Substr, S: string): Integer;", [](Call& c) { c.ReturnInt(rtl::AnsiPos(c.StrRef(0), c.StrRef(1))); });
  l.Add("procedure FmtStr(var Result: string; const Format: string; const Args: array of const);", BindFmtStr);
  l.Add("function LeftStr(const AText: string; const ACount: Integer): string;",
        [](Call& c) { c.ReturnStr(rtl::LeftStr(c.StrRef(0), static_cast<int>(c.Int(1)))); });
  l.Add("function RightStr(const AText: string; const ACount: Integer): string;",
        [](Call& c) { c.ReturnStr(rtl::RightStr(c.StrRef(0), static_cast<int>(c.Int(1)))); });
  l.Add("function DupeString(const AText: string; ACount: Integer): string;",
        [](Call& c) { c.ReturnStr(rtl::DupeString(c.StrRef(0), static_cast<int>(c.Int(1)))); });
  l.Add("procedure RaiseException(const Msg: string);", [](Call& c) { RaiseException(c.StrRef(0)); });
  l.Add("procedure OutputDebugString(const OutputString: string);", [](Call& c) { OutputDebugString(c.StrRef(0)); });
  l.Add("function IntInArray(const aInteger: Integer; aArray: array of Integer): Boolean;", [](Call& c) {
    std::vector<std::int32_t> v;
    for (const Value& e : ArrayArg(c, 1)) v.push_back(static_cast<std::int32_t>(ps::ToInt(c.Engine(), e)));
    c.ReturnBool(IntInArray(static_cast<std::int32_t>(c.Int(0)), v));
  });
  // ReturnStr has to run before the adoption: the identity belongs to the string object stored as
  // the result, which exists only from then on. The test of tag and pointer keeps a result without
  // a string from being dereferenced.
  l.Add("function XmlDeepNodeSearch(const aXml, aNodeName: string; const aValidationCommand: string): string;",
        [](Call& c) {
          c.ReturnStr(XmlDeepNodeSearch(XmlArg(c, 0), c.StrRef(1), c.StrRef(2)));
          // the answer, named by its identity, may be served from the searched document
          if (c.Result().tag() == Tag::Str && c.Result().str())
            AdoptXmlSearchResult(TXmlText{c.Result().str()->s, ps::TextIdentity(c.Result().str())});
        });
  l.Add("function AnyDateTimeToDateTime(const aAnyDateTime: string): TDateTime;",
        [](Call& c) { c.ReturnFloat(AnyDateTimeToDateTime(c.StrRef(0))); });
  l.Add("function FormatAnyDateTime(const aAnyDateTime, aFormat: string): string;",
        [](Call& c) { c.ReturnStr(FormatAnyDateTime(c.StrRef(0), c.StrRef(1))); });
  l.Add("function AnyCurrencyToCurrency(aCurrencyStr: string): Currency;",
        [](Call& c) { ReturnCurrency(c, AnyCurrencyToCurrency(c.StrRef(0))); });
  l.Add("function PadC(const s: string; L: integer; c: char; Front: Boolean): string;", [](Call& c) {
    const Value& ch = c.Arg(2);
    // The blank stays in force when the argument is empty or cannot be decoded, so padding goes on
    // with spaces and no error is raised here.
    char32_t cp = U' ';
    if (ch.tag() == Tag::Char) cp = static_cast<char32_t>(ch.i());
    else {
      const std::string s = ps::ToStr(c.Engine(), ch);
      uint32_t u = 0;
      size_t len = 0;
      // The text is decoded to a code point rather than cut to its first byte, as one character
      // may take several bytes. The text "0" gives 48.
      if (!s.empty() && ps::DecodeOneChar(s, u, len)) cp = u;
    }
    c.ReturnStr(PadC(c.StrRef(0), static_cast<int>(c.Int(1)), cp, c.Bool(3)));
  });
  l.Add("function MaxDouble(const A, B: Double): Double;", [](Call& c) { c.ReturnFloat(MaxDouble(c.Float(0), c.Float(1))); });
  l.Add("function MinDouble(const A, B: Double): Double;", [](Call& c) { c.ReturnFloat(MinDouble(c.Float(0), c.Float(1))); });
  l.Add("function XsdDateTimeToDateTime(aXsdDateTime: string): TDateTime;",
        [](Call& c) { c.ReturnFloat(XsdDateTimeToDateTime(c.StrRef(0))); });
  l.Add("function DateTimeToXsdDateTime(aDateTime: TDateTime): string;",
        [](Call& c) { c.ReturnStr(DateTimeToXsdDateTime(c.Float(0))); });
  l.Add("function XsdCurrencyToCurrency(aXsdCurrency: string): Double;",
        [](Call& c) { c.ReturnFloat(XsdCurrencyToCurrency(c.StrRef(0))); });
  l.Add("function CurrencyToXsdCurrency(aCurrency: Double): String;",
        [](Call& c) { c.ReturnStr(CurrencyToXsdCurrency(c.Float(0))); });
  l.Add("function CurrencyToXsdCurrencyExtended(aCurrency: Double; aInteiro, aFracao : Integer): String;", [](Call& c) {
    c.ReturnStr(CurrencyToXsdCurrencyExtended(c.Float(0), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2))));
  });
  // The value is collected in a local and stored once the search has returned. It is stored on
  // failure too, so the script's variable then holds whatever the search left in valor, empty if
  // it wrote nothing, and not its former contents. The Boolean tells the two cases apart.
  l.Add("function XmlSelectNodeValue(const aXml: string; const aComando: string; var aValor: string): boolean;", [](Call& c) {
    std::string valor;
    const bool ok = XmlSelectNodeValue(XmlArg(c, 0), c.StrRef(1), valor);
    c.VarArg(2) = Value::Str(std::move(valor));
    c.ReturnBool(ok);
  });
  l.Add("function ExtractXMLIndent(const aXML: string): string;", [](Call& c) { c.ReturnStr(ExtractXMLIndent(c.StrRef(0))); });
  l.Add("function XmlSelect(const aXml: string; const aComando: string): string;",
        [](Call& c) { c.ReturnStr(XmlSelect(XmlArg(c, 0), c.StrRef(1))); });
  l.Add("function XmlSelectCountNode(const aXml: string; const aComando: string): integer;",
        [](Call& c) { c.ReturnInt(XmlSelectCountNode(XmlArg(c, 0), c.StrRef(1))); });
  l.Add("function XmlSelectItemIndexNode(const aXml: string; const aComando: string; const aIndex : integer): string;",
        [](Call& c) { c.ReturnStr(XmlSelectItemIndexNode(XmlArg(c, 0), c.StrRef(1), static_cast<int>(c.Int(2)))); });
  l.Add("function ReconhecerPadrao(const aTexto: string; aListaRegEx: TStrings): Integer;",
        [](Call& c) { c.ReturnInt(ReconhecerPadrao(c.StrRef(0), ps::imports::ArgAs<rtl::TStrings>(c, 1))); });
  // Follows the same steps as XmlSelectNodeValue, so a script cannot keep a default in aSubstring:
  // it is overwritten when the answer is False as well.
  l.Add("function ObterStringRegEx(const aTexto, aRegEx: string; var aSubstring: string): boolean;", [](Call& c) {
    std::string sub;
    const bool ok = ObterStringRegEx(c.StrRef(0), c.StrRef(1), sub);
    c.VarArg(2) = Value::Str(std::move(sub));
    c.ReturnBool(ok);
  });
  l.Add("function IsXmlEscaped(const aXML: string): Boolean;", [](Call& c) { c.ReturnBool(IsXmlEscaped(c.StrRef(0))); });
  l.Add("function EscapeXml(const aXML: string): string;", [](Call& c) { c.ReturnStr(EscapeXml(c.StrRef(0))); });
  l.Add("function ExtractEscapedContent(aXML: string): string;", [](Call& c) { c.ReturnStr(ExtractEscapedContent(c.StrRef(0))); });
  l.Add("function FormatMaskText(const EditMask: string; const Value: string ): string;", BindFormatMaskText);
  l.Add("function VarToStr(const V: Variant): string;", [](Call& c) { c.ReturnStr(rtl::VarToStr(c.Var(0))); });
  l.Add("function IsValidDate(const AYear, AMonth, ADay: Word): Boolean;",
        [](Call& c) { c.ReturnBool(IsValidDate(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)))); });
  l.Add("function DaysBetween(const ANow, AThen: TDateTime): Integer;",
        [](Call& c) { c.ReturnInt(rtl::DaysBetween(c.Float(0), c.Float(1))); });
  // Added after the list above, whose order scripts and tests rely on.
  l.Add("function ValidarXmlSchema(const aXml, aArquivoXsd: string): string;",
        [](Call& c) { c.ReturnStr(kvo::TextoDosErros(kvo::ValidarXmlContraSchema(c.StrRef(0), c.StrRef(1)))); });
}

// The function list and the declaration text, made once per process: every
// routine of the list is a plain function, so every plugin (one per
// converter, converters on many threads) shares them read-only.
struct TSysUtilsTables {
  std::shared_ptr<const TkvoPluginFunctionList> list;
  std::string declarations;
};

const TSysUtilsTables& Tables() {
  // C++ runs the initialiser of a local static once, even when several threads arrive together,
  // and makes the others wait. That is why no lock is needed here.
  static const TSysUtilsTables tables = [] {
    auto l = std::make_shared<TkvoPluginFunctionList>();
    FillList(*l);
    TSysUtilsTables t;
    // The base text comes first because later declarations name TDateTime and TReplaceFlags, which
    // it introduces.
    t.declarations = kBaseDecl;
    for (const char* d : kBaseFunctions) t.declarations += std::string(d) + ";\n";
    // Just a line break is added here, since the list's declarations are written with their
    // closing semicolon.
    for (int i = 0; i < l->Count(); ++i) t.declarations += l->Items(i).Declaracao + "\n";
    // Moved only now, as the loop above still reads through l. From here on the list is held as
    // const.
    t.list = std::move(l);
    return t;
  }();
  return tables;
}

}  // namespace

// The first plugin pays for building the tables; later ones take a share of the list and a plain
// pointer to the text. That pointer is never released by the plugin, because the static tables own
// the string.
TPSImport_SysUtils::TPSImport_SysUtils() : FFunctionList(Tables().list), FDeclarations(&Tables().declarations) {}

TPSImport_SysUtils::~TPSImport_SysUtils() = default;

void TPSImport_SysUtils::CompileImport1(ps::TPSPascalCompiler& CompExec) {
  // In order: the base types and constants, the base functions, the list.
  CompExec.AddDeclarations(*FDeclarations, "SysUtils");
}

// Runs for each executor, since the bindings are made there while the tables are shared.
void TPSImport_SysUtils::ExecImport1(ps::TPSExec& CompExec) {
  BindBase(CompExec);
  for (int i = 0; i < FFunctionList->Count(); ++i) {
    const TkvoPluginFunction& f = FFunctionList->Items(i);
    CompExec.RegisterFunction(f.NomeProc, f.ProcPtr);
  }
}

}  // namespace kvo
