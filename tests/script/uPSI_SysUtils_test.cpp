// The helper functions as scripts call them: argument passing (var
// parameters, open arrays, array of const, sets, characters, string lists,
// currency) reaches the helpers and their results come back unchanged.
#include "script/uPSI_SysUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pascal/imports/uPSI_Classes.h"
#include "script/kvoXsdHelpers.h"

namespace kvo {
namespace {

struct SysUtilsEngine {
  ps::TPSImport_Classes classes;
  TPSImport_SysUtils sysUtils;
  ps::TPSScript script;
  std::string out;

  SysUtilsEngine() {
    script.Plugins().Add()->Plugin = &classes;
    script.Plugins().Add()->Plugin = &sysUtils;
    script.MainFileName = "t";
    script.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
    script.OnExecute = [this](ps::TPSScript& e) { e.SetPointerToData("Output", &out); };
  }
  // Output after running aBody (statements of the main block), or the error.
  std::string Run(const std::string& aDecl, const std::string& aBody) {
    script.SetScript(aDecl + "\nbegin\n" + aBody + "\nend.\n");
    if (!script.Compile()) {
      std::string m = "compile:";
      for (int i = 0; i < script.CompilerMessageCount(); ++i) m += " " + script.CompilerMessageToString(i);
      return m;
    }
    out.clear();
    if (!script.Execute()) return "error: " + script.ExecErrorToString();
    return out;
  }
};

TEST(SysUtilsPlugin, ScriptsReachEveryKindOfArgument) {
  const struct {
    const char* FName;
    const char* FDecl;
    const char* FBody;
    const char* FExpected;
  } cases[] = {
      {"array of const", "", "Output := Format('%s-%d-%.2f', ['a', 7, 1.5]);", "a-7-1,50"},
      {"var result", "var s: string;", "FmtStr(s, '[%5s]', ['ab']); Output := s;", "[   ab]"},
      {"open array of strings", "",
       "Output := IntToStr(AnsiIndexText('ÉRICA', ['ana', 'érica']));"
       "if not AnsiMatchText('x', ['a']) then Output := Output + ' nao';",
       "1 nao"},
      {"open array of integers", "", "if IntInArray(3, [1, 2, 3]) and not IntInArray(4, []) then Output := 'sim';", "sim"},
      {"set of flags", "",
       "Output := StringReplace('aAaA', 'a', '-', [rfReplaceAll, rfIgnoreCase]) + '|' + StringReplace('aAaA', 'a', '-', []);",
       "----|-AaA"},
      {"character argument", "", "Output := PadC('7', 4, '0', True) + PadC('ç', 3, '*', False);", "0007ç**"},
      {"var text and result", "var v: string;",
       "if XmlSelectNodeValue('<a><b>1</b></a>', '/a/b', v) then Output := v;"
       "if not XmlSelectNodeValue('<a', '/a', v) then Output := Output + '[' + v + ']';",
       "1[]"},
      {"string list", "var l: TStringList;",
       "l := TStringList.Create; l.Add('^\\d+$'); l.Add(''); l.Add('[a-z]+');"
       "Output := IntToStr(ReconhecerPadrao('12 abc', l)); l.Free;",
       "1"},
      {"regex substring", "var s: string;", "if ObterStringRegEx('NF 123/2024', '\\d+', s) then Output := s;", "123"},
      {"currency", "var c: Currency;", "c := AnyCurrencyToCurrency('1234.5') * 2; Output := CurrToStr(c);", "2469"},
      {"dates", "", "Output := DateTimeToXsdDateTime(XsdDateTimeToDateTime('2024-03-05T08:30:00'));",
       "2024-03-05T08:30:00.000"},
      {"escaping pair", "", "Output := ExtractEscapedContent('<x>' + EscapeXml('<a>&amp;</a>') + '</x>');", "<a>&amp;</a>"},
      {"constants", "", "Output := IntToStr(MaxInt) + ' ' + XSDDATEFORMAT;", "2147483647 YYYY-MM-DD"},
      {"raise", "", "RaiseException('parou aqui');", "error: parou aqui"},
  };
  SysUtilsEngine e;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    EXPECT_EQ(e.Run(c.FDecl, c.FBody), c.FExpected);
  }
}

TEST(SysUtilsPlugin, TheSelectionsFollowATextChangedInPlace) {
  // The selection helpers find the document they parsed by the text's identity:
  // a text changed in place (appended to, a character set) is parsed again, an
  // unchanged one is not asked twice, and XmlDeepNodeSearch leaves the document
  // of the answer cached.
  SysUtilsEngine e;
  EXPECT_EQ(e.Run("var x: string;",
                  "x := Copy('<a><b/><c/></a>', 1, 100);"
                  "Output := IntToStr(XmlSelectCountNode(x, '//b'));"
                  "x[9] := 'b';"
                  "Output := Output + IntToStr(XmlSelectCountNode(x, '//b'));"
                  "SetLength(x, Length(x) - 4); x := x + '<b/></a>';"
                  "Output := Output + IntToStr(XmlSelectCountNode(x, '//b'));"
                  "Output := Output + XmlDeepNodeSearch(x, 'b', '/*');"
                  "Output := Output + IntToStr(XmlSelectCountNode(x, '//b')) + XmlSelectItemIndexNode(x, '//b', 2);"),
            "123<b/>3<b/>");
  ReleaseXmlSelectionCache();
}

}  // namespace
}  // namespace kvo
