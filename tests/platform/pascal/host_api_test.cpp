// The host-import API: classes, methods, properties, constructors, events,
// pointer-bound variables, host exceptions and binding by name.
#include <gtest/gtest.h>

#include "fixture.h"

using pstest::Harness;

// Covers the plain path through the fake class: L[1] goes through the default property to the same
// setter as L.Items[1]. Kind is read at two items and again at three, which moves it from fkSmall
// to fkLarge.
TEST(HostApi, ClassesMethodsAndProperties) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList;
begin
  L := TFakeList.Create;
  L.Add('a'); L.Add('b');
  L[1] := 'B';
  L.Items[0] := L.Items[0] + '!';
  L.Name := 'list';
  Output := L.Name + ':' + IntToStr(L.Count) + ':' + L[0] + L[1];
  if L.Kind = fkSmall then Output := Output + ':small';
  L.Add('c');
  if L.Kind = fkLarge then Output := Output + ':large';
  if L is TFakeList then Output := Output + ':is';
  if not (L is TFakeChild) then Output := Output + ':not child';
  Output := Output + ':' + L.ClassName;
  L.Free;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "list:2:a!B:small:large:is:not child:TFakeList");
  EXPECT_TRUE(h.plugin.created.empty());  // the script freed what it created
}

TEST(HostApi, DynamicClassDecidesIsAndAs) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList; C: TFakeChild;
begin
  L := NewChild;
  if L is TFakeChild then Output := 'child';
  C := L as TFakeChild;
  C.Add('x');
  Output := Output + IntToStr(TFakeChild(L).Count);
  L := TFakeList.Create;
  C := L as TFakeChild;
end.)"),
            "EInvalidCast: Invalid class typecast @10:10");
  EXPECT_EQ(h.out, "child1");
}

// Assigning @Changed stores a procedure value in the host's list, and Fire calls it back with the
// list as Sender. After OnChange is set to nil the third Fire does nothing, so just two entries
// appear.
TEST(HostApi, EventsCallScriptProcedures) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList;
procedure Changed(Sender: TFakeList);
begin
  Output := Output + 'changed ' + Sender.Name + ';';
end;
begin
  L := TFakeList.Create;
  L.Name := 'n1';
  L.OnChange := @Changed;
  L.Fire;
  L.Fire;
  L.OnChange := nil;
  L.Fire;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "changed n1;changed n1;");
}

TEST(HostApi, PointerBoundObjectVariable) {
  Harness h;
  // This list belongs to the test and is not in the plugin's `created`; the script reaches it
  // through the binding of Shared.
  pstest::FakeList host;
  host.items = {"x", "y", "z"};
  h.shared = &host;
  ASSERT_EQ(h.Run(R"(
begin
  Output := IntToStr(Shared.Count) + Shared[2];
  Shared.Add('w');
  Shared := NewChild;
end.)"),
            "ok");
  // The count is taken before Add runs, so it is 3, and Shared[2] is the last of the three
  // starting items.
  EXPECT_EQ(h.out, "3z");
  // Add worked on the host's own list and not on a copy: three items have become four.
  EXPECT_EQ(host.items.size(), 4u);
  ASSERT_NE(h.shared, &host);  // the assignment replaced the host's reference
  EXPECT_STREQ(h.shared->ClassName(), "TFakeChild");
}

// The same kind of C++ exception is met twice. Fail throws inside a try block, and the script sees
// the class name and message of the host exception. The out of range setter throws outside any
// block, so it ends the run and is reported with the position of the statement.
TEST(HostApi, HostExceptionsBecomeScriptExceptions) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList;
begin
  L := TFakeList.Create;
  try
    L.Fail('bad value');
  except
    on E: EConvertError do Output := 'caught ' + E.ClassName + ': ' + E.Message;
  end;
  L.Items[5] := 'x';
end.)"),
            "EListError: List index out of bounds (5) @10:3");
  EXPECT_EQ(h.out, "caught EConvertError: bad value");
}

TEST(HostApi, MissingBindingIsNamedWhenLoading) {
  Harness h;
  // Early enough even though the Harness is already built, because the plugin registers its
  // handlers when the engine compiles.
  h.plugin.bindCount = false;
  std::string err = h.CompileErrors("var L: TFakeList; begin L := TFakeList.Create; Output := IntToStr(L.Count); end.");
  EXPECT_NE(err.find("TFakeList.Count"), std::string::npos) << err;
}

// Hidden is declared with an unknown type. The declarations around it still work, and only a
// script that uses the property gets an error, as for a name that does not exist.
TEST(HostApi, UnknownPropertyTypeDropsTheProperty) {
  Harness h;
  std::string err = h.CompileErrors("var L: TFakeList; begin L := TFakeList.Create; if L.Hidden = nil then ; end.");
  EXPECT_NE(err.find("Unknown identifier 'Hidden'"), std::string::npos) << err;
}

TEST(HostApi, AddMethodAndLaterDeclarationsWin) {
  // a second plugin declares IntToStr again with another signature: the later one is used
  struct Redeclare : ps::TPSPlugin {
    // The parameter is a string here, so the call IntToStr('x') below fits this declaration, and
    // the angle brackets in the result show that its handler ran.
    void CompileImport1(ps::TPSPascalCompiler& c) override { c.AddFunction("function IntToStr(const S: string): string;"); }
    void ExecImport1(ps::TPSExec& e) override {
      e.RegisterFunction("IntToStr", [](ps::Call& c) { c.ReturnStr("<" + c.Str(0) + ">"); });
    }
  } redeclare;
  Harness h;
  h.script.Plugins().Add()->Plugin = &redeclare;
  std::vector<std::string> seen;
  // Kept so that the replacement can still declare Output and Shared through it.
  auto compile = h.script.OnCompile;
  h.script.OnCompile = [&](ps::TPSScript& e) {
    compile(e);
    // One call gives both the declaration and its handler. The routine has no object, so its
    // message is argument 0.
    e.AddMethod("procedure Progress(const aProgressMessage: string);", [&](ps::Call& c) { seen.push_back(c.Str(0)); });
  };
  ASSERT_EQ(h.Run("begin Progress('lendo'); Output := IntToStr('x'); end."), "ok");
  EXPECT_EQ(h.out, "<x>");
  EXPECT_EQ(seen, std::vector<std::string>{"lendo"});
}

TEST(HostApi, LaterRegistrationsOfANameWinWhateverItsCase) {
  // bindings of one name from two plugins and within one plugin, in other
  // cases: the latest counts, again after every new compile of the engine
  struct First : ps::TPSPlugin {
    void CompileImport1(ps::TPSPascalCompiler& c) override { c.AddFunction("function Which: string;"); }
    void ExecImport1(ps::TPSExec& e) override {
      e.RegisterFunction("WHICH", [](ps::Call& c) { c.ReturnStr("first"); });
      // The list in the script is empty, so the handler of the Harness would give 0; -1 proves
      // that this one replaced it despite the lower case name.
      e.RegisterMethod("TFakeList.count", [](ps::Call& c) { c.ReturnInt(-1); });
    }
  } first;
  // Declares nothing itself and only binds the name that First declared. Its two registrations
  // differ in case, and the second has to win over both "early" and the "first" of the other
  // plugin.
  struct Second : ps::TPSPlugin {
    void ExecImport1(ps::TPSExec& e) override {
      e.RegisterFunction("which", [](ps::Call& c) { c.ReturnStr("early"); });
      e.RegisterFunction("Which", [](ps::Call& c) { c.ReturnStr("second"); });
    }
  } second;
  Harness h;  // its own plugin binds TFakeList.Count before First
  h.script.Plugins().Add()->Plugin = &first;
  h.script.Plugins().Add()->Plugin = &second;
  // The second round compiles again in the same engine, so the order of the registrations must
  // decide in the same way when the imports are repeated.
  for (int round = 0; round < 2; ++round) {
    h.out.clear();
    ASSERT_EQ(h.Run("var l: TFakeList; begin l := TFakeList.Create; Output := Which + IntToStr(l.Count); l.Free; end."), "ok");
    EXPECT_EQ(h.out, "second-1") << round;
  }
}

// Equal declaration texts must give the very same unit, which is why addresses are compared and
// not contents. Adding one text must give another unit. u1 is held to the end, so its address
// cannot be taken by the new one.
TEST(HostApi, ImportDeclarationsAreSharedBetweenEngines) {
  std::vector<std::pair<std::string, std::string>> texts{{"a", "function Foo(x: Integer): Integer;"}};
  auto u1 = ps::ImportUnit(texts);
  auto u2 = ps::ImportUnit(texts);
  EXPECT_EQ(u1.get(), u2.get());
  texts.push_back({"b", "function Bar: Integer;"});
  EXPECT_NE(ps::ImportUnit(texts).get(), u1.get());
}

// DeclName finds a name that is followed by a parenthesis or by the colon of a result type,
// whatever the case of the keyword. A procedure without parameters has neither and gives an empty
// string, while RoutineName still finds its name. Text that is no declaration gives an empty
// string from RoutineName.
TEST(HostApi, DeclNameOfDeclarations) {
  struct Case { const char* decl; const char* name; };
  const Case cases[] = {
      {"function CurrentYear: Word;", "CurrentYear"},
      {"procedure FmtStr(var Result: string; const Format: string; const Args: array of const);", "FmtStr"},
      {"FUNCTION Upper(const S: string): string;", "Upper"},
      {"procedure NoParens;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::DeclName(c.decl), c.name) << c.decl;
  // the engine's own reading of a declaration keeps the name of a routine without parameters
  EXPECT_EQ(ps::RoutineName("procedure NoParens;"), "NoParens");
  EXPECT_EQ(ps::RoutineName("FUNCTION Upper(const S: string): string;"), "Upper");
  EXPECT_EQ(ps::RoutineName("not a declaration"), "");
}

// Inside the `with` block the members of the new object are looked up before the script's
// variables. Add(Name) therefore adds the object's still empty name, so Items[1] contributes
// nothing between "2" and the bar. After the block Name is the variable again and still holds
// 'outer'.
TEST(HostApi, WithStatementReachesObjectMembers) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var Name: string;
begin
  Name := 'outer';
  with TFakeList.Create do
  begin
    Add('a');
    Add(Name);  // the object's Name property hides the variable
    Name := 'inner';
    Output := IntToStr(Count) + Items[1] + '|' + Name;
    Free;
  end;
  Output := Output + '|' + Name;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "2|inner|outer");
  EXPECT_TRUE(h.plugin.created.empty());
}


TEST(HostApi, HelperLibraryDeclarationsCompileAndBind) {
  // the declaration texts of the system's helper library, as its plugin hands them over
  struct Helpers : ps::TPSPlugin {
    std::string args;
    void CompileImport1(ps::TPSPascalCompiler& c) override {
      // The types come first because the function declarations below refer to TStrings, TDateTime
      // and TReplaceFlags.
      c.AddDeclarations(
          "type TStrings = class(TObject) end; TStringList = class(TStrings) end;\n"
          "  TDateTime = Double; TReplaceFlag = (rfReplaceAll, rfIgnoreCase); TReplaceFlags = set of TReplaceFlag;\n"
          "const XSDDATEFORMAT = 'YYYY-MM-DD';\n",
          "base");
      const char* decls =
      "function Format(const Format: string; const Args: array of const): string;\n"
      "function SameText(const S1, S2 : string) : Boolean;\n"
      "procedure FmtStr(var Result: string; const Format: string; const Args: array of const);\n"
      "function AnsiIndexText(const AText: string; const AValues: array of string): Integer;\n"
      "function AnsiMatchText(const AText: string; const AValues: array of string): Boolean;\n"
      "function FormatMaskText(const EditMask: string; const Value: string ): string;\n"
      "procedure RaiseException(const Msg: string);\n"
      "procedure OutputDebugString(const OutputString: string);\n"
      "function IntInArray(const aInteger: Integer; aArray: array of Integer): Boolean;\n"
      "function XmlDeepNodeSearch(const aXml, aNodeName: string; const aValidationCommand: string): string;\n"
      "function AnyDateTimeToDateTime(const aAnyDateTime: string): TDateTime;\n"
      "function FormatAnyDateTime(const aAnyDateTime, aFormat: string): string;\n"
      "function AnyCurrencyToCurrency(aCurrencyStr: string): Currency;\n"
      "function PadC(const s: string; L: integer; c: char; Front: Boolean): string;\n"
      "function MaxDouble(const A, B: Double): Double;\n"
      "function MinDouble(const A, B: Double): Double;\n"
      "function XsdDateTimeToDateTime(aXsdDateTime: string): TDateTime;\n"
      "function DateTimeToXsdDateTime(aDateTime: TDateTime): string;\n"
      "function XsdCurrencyToCurrency(aXsdCurrency: string): Double;\n"
      "function CurrencyToXsdCurrency(aCurrency: Double): String;\n"
      "function CurrencyToXsdCurrencyExtended(aCurrency: Double; aInteiro, aFracao : Integer): String;\n"
      "function XmlSelectNodeValue(const aXml: string; const aComando: string; var aValor: string): boolean;\n"
      "function ExtractXMLIndent(const aXML: string): string;\n"
      "function XmlSelect(const aXml: string; const aComando: string): string;\n"
      "function XmlSelectCountNode(const aXml: string; const aComando: string): integer;\n"
      "function XmlSelectItemIndexNode(const aXml: string; const aComando: string; const aIndex : integer): string;\n"
      "function ReconhecerPadrao(const aTexto: string; aListaRegEx: TStrings): Integer;\n"
      "function ObterStringRegEx(const aTexto, aRegEx: string; var aSubstring: string): boolean;\n"
      "function IsXmlEscaped(const aXML: string): Boolean;\n"
      "function EscapeXml(const aXML: string): string;\n"
      "function ExtractEscapedContent(aXML: string): string;\n"
      "Function ExtractXpathText( aXpathSl : TStringList) : string;\n"
      "Function CheckFile( aFileName : string) : string;\n"
      "function CompareStr(const S1, S2: string): Integer;\n"
      "function CompareText(const S1, S2: string): Integer;\n"
      "function CurrToStr(Value: Currency): string;\n"
      "function CreateDir(const Dir: string): Boolean;\n"
      "function CurrentYear: Word;\n"
      "function DateTimeToStr(const DateTime: TDateTime): string;\n"
      "function DeleteFile(const FileName: string): Boolean;\n"
      "function DirectoryExists(const Directory: string): Boolean;\n"
      "function FileExists(const FileName: string): Boolean;\n"
      "function ExpandFileName(const FileName: string): string;\n"
      "function ExtractFileDir(const FileName: string): string;\n"
      "function ExtractFilePath(const FileName: string): string;\n"
      "function ExtractFileName(const FileName: string): string;\n"
      "function ExtractFileExt(const FileName: string): string;\n"
      "function ExtractRelativePath(const BaseName, DestName: string): string;\n"
      "function FloatToCurr(const Value: Extended): Currency;\n"
      "function StringReplace(const S, OldPattern, NewPattern: string; Flags: TReplaceFlags): string;\n"
      "function AnsiPos(const Substr, S: string): Integer;\n"
      "function LeftStr(const AText: string; const ACount: Integer): string;\n"
      "function RightStr(const AText: string; const ACount: Integer): string;\n"
      "function DupeString(const AText: string; ACount: Integer): string;\n"
      "function VarToStr(const V: Variant): string;\n"
      "function IsValidDate(const AYear, AMonth, ADay: Word): Boolean;\n"
      "function DaysBetween(const ANow, AThen: TDateTime): Integer;\n";
      std::string text = decls;
      size_t p = 0;
      // Hands over one declaration per line. The last line must end with a line break too: without
      // it find would return npos, p would wrap round to 0 and the loop would start again from the
      // top.
      while (p < text.size()) {
        size_t e = text.find('\n', p);
        c.AddFunction(text.substr(p, e - p));
        p = e + 1;
      }
    }
    // Binds the four routines that the script below calls. The other declarations get no handler
    // from this plugin, and the script still runs, because it does not use them.
    void ExecImport1(ps::TPSExec& e) override {
      e.RegisterFunction("Format", [this](ps::Call& c) {
        const ps::Value& a = c.Arg(1);
        std::string r = c.Str(0) + ":";
        // The open array arrives as one array value whose elements keep their own types. The comma
        // after each element is added here, while the one inside 2,5 is the decimal separator of
        // ValueToStr.
        for (auto& v : a.arr()->v) r += ps::ValueToStr(v) + ",";
        c.ReturnStr(r);
      });
      e.RegisterFunction("StringReplace", [](ps::Call& c) {
        const ps::Value& f = c.Arg(3);
        // The bits of a set follow the ordinals of the enumeration: bit 0 is rfReplaceAll and bit
        // 1 is rfIgnoreCase.
        c.ReturnStr(c.Str(0) + (f.set()->bits.test(0) ? "/all" : "") + (f.set()->bits.test(1) ? "/case" : ""));
      });
      e.RegisterFunction("IntInArray", [](ps::Call& c) {
        bool found = false;
        for (auto& v : c.Arg(1).arr()->v) found = found || v.i() == c.Int(0);
        c.ReturnBool(found);
      });
      e.RegisterFunction("XmlSelectNodeValue", [](ps::Call& c) {
        // Writes through to the script's variable v, which is how the text gets back beside the
        // Boolean result.
        c.VarArg(2) = ps::Value::Str("value of " + c.Str(1));
        c.ReturnBool(true);
      });
    }
  } helpers;
  Harness h;
  h.script.Plugins().Add()->Plugin = &helpers;
  ASSERT_EQ(h.Run(R"(
var v: string;
begin
  Output := Format('%s-%d', ['a', 7, 2.5, True]) + ' ' + StringReplace('x', 'a', 'b', [rfReplaceAll, rfIgnoreCase]);
  if IntInArray(3, [1, 2, 3]) and not IntInArray(4, [1, 2, 3]) then Output := Output + ' in';
  if XmlSelectNodeValue('<a/>', '//a', v) then Output := Output + ' ' + v;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "%s-%d:a,7,2,5,True, x/all/case in value of //a");
}

TEST(HostApi, InterfacesAndUnknownAncestors) {
  // an interface descending from IUnknown, and a class whose ancestor the scripts
  // do not know: it becomes a root class with only its own members
  struct Decls : ps::TPSPlugin {
    void CompileImport1(ps::TPSPascalCompiler& c) override {
      c.AddDeclarations(R"(
type
  IField = interface(IUNKNOWN)
    function GetXPathText: string;
  end;
  TOrphan = class(TNotDeclaredAnywhere)
    function Tag: Integer;
  end;
function FieldOf(const Name: string): IField;
function NewOrphan: TOrphan;
)");
    }
    void ExecImport1(ps::TPSExec& e) override {
      // The pointer is just a mark: the handlers of this plugin never read the object, so it must
      // not be dereferenced. No liveness flag goes with it.
      e.RegisterFunction("FieldOf", [](ps::Call& c) { c.ReturnObject(reinterpret_cast<void*>(1), "IField", nullptr); });
      e.RegisterMethod("IField.GetXPathText", [](ps::Call& c) { c.ReturnStr("a/b"); });
      e.RegisterFunction("NewOrphan", [](ps::Call& c) { c.ReturnObject(reinterpret_cast<void*>(2), "TOrphan", nullptr); });
      e.RegisterMethod("TOrphan.Tag", [](ps::Call& c) { c.ReturnInt(7); });
    }
  } decls;
  Harness h;
  h.script.Plugins().Add()->Plugin = &decls;
  ASSERT_EQ(h.Run("begin Output := FieldOf('x').GetXPathText + IntToStr(NewOrphan.Tag); end."), "ok");
  EXPECT_EQ(h.out, "a/b7");
  h.out.clear();
  // The unknown ancestor is dropped and not replaced by TObject, so `is TObject` is false and the
  // script prints 'root'.
  ASSERT_EQ(h.Run("var o: TOrphan; begin o := NewOrphan; if not (o is TObject) then Output := 'root'; end."), "ok");
  EXPECT_EQ(h.out, "root");
}

// The script raises the host error twice, once for a handler that names its class and once for a
// handler of Exception. Both must catch it although the declaration makes the class a descendant
// of TObject.
TEST(HostApi, HostErrorClassesDeclaredAsObjectsAreStillExceptions) {
  // imports may declare a host error class as a plain TObject descendant; its
  // errors are caught by name and by Exception alike, and keep their message
  struct Errors : ps::TPSPlugin {
    void CompileImport1(ps::TPSPascalCompiler& c) override {
      c.AddDeclarations("type EHostFileNotFound = class(TObject) end;\nfunction CheckFile(const aFileName: string): string;");
    }
    void ExecImport1(ps::TPSExec& e) override {
      e.RegisterFunction("CheckFile", [](ps::Call& c) -> void {
        struct EHostFileNotFound : rtl::Exception {
          using rtl::Exception::Exception;
          // The script's handler is matched by this name, so it has to equal the class name in the
          // declarations.
          const char* ClassName() const noexcept override { return "EHostFileNotFound"; }
        };
        throw EHostFileNotFound("Arquivo não encontrado: " + c.Str(0));
      });
    }
  } errors;
  Harness h;
  h.script.Plugins().Add()->Plugin = &errors;
  ASSERT_EQ(h.Run(R"(
begin
  try
    CheckFile('a.xsd');
  except
    on E: EHostFileNotFound do Output := 'by name;';
  end;
  try
    CheckFile('b.xsd');
  except
    on E: Exception do Output := Output + E.ClassName + ': ' + E.Message;
  end;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "by name;EHostFileNotFound: Arquivo não encontrado: b.xsd");
}

TEST(HostApi, HandlersOfAReplacedScriptDoNotRun) {
  // the host keeps an event handler of one script, the engine then loads another
  Harness h;
  pstest::FakeList host;
  h.shared = &host;
  ASSERT_EQ(h.Run("procedure OnIt(Sender: TFakeList); begin Output := Output + 'first;'; end;\n"
                  "begin Shared.OnChange := @OnIt; end."),
            "ok");
  ASSERT_EQ(h.Run("procedure Other(Sender: TFakeList); begin Output := Output + 'other;'; end;\n"
                  "begin Shared.Fire; end."),
            "EInvalidOperation: The event handler belongs to a script that is no longer loaded @2:14");
  EXPECT_EQ(h.out, "");
}

// A constant takes its declared type: Ratio is written as 3 but divides as a Double to 1,5. Plain
// + MaxInt passes the 32-bit range on the way, and taking MaxInt off again must still give 5.
// Assigning to such a constant has to fail when the script is compiled.
TEST(HostApi, TypedConstantsOfDeclarationsAreReadOnlyValuesOfTheirType) {
  struct Decls : ps::TPSPlugin {
    void CompileImport1(ps::TPSPascalCompiler& c) override {
      c.AddDeclarations(R"(
const
  MaxInt: LongInt = 2147483647;
  DatePattern: String = 'YYYY-MM-DD';
  Ratio: Double = 3;
  Plain = 5;
)");
    }
    void ExecImport1(ps::TPSExec&) override {}
  } decls;
  Harness h;
  h.script.Plugins().Add()->Plugin = &decls;
  ASSERT_EQ(h.Run("var i: Integer; begin i := MaxInt; Output := IntToStr(i - 1) + ' ' + DatePattern + ' ' + FloatToStr(Ratio / 2) + "
                  "' ' + IntToStr(Plain + MaxInt - MaxInt); end."),
            "ok");
  EXPECT_EQ(h.out, "2147483646 YYYY-MM-DD 1,5 5");
  // the declaring unit holds no variables for a script to write to
  for (const char* src : {"begin MaxInt := 1; end.", "begin DatePattern := 'x'; end."})
    EXPECT_NE(h.CompileErrors(src), "") << src;
}

namespace {

// `cls` is the class name that the engine is told, so one C++ type can stand for all the declared
// script classes. `name` is the state behind GetName and SetName.
struct Item {
  std::string cls, name;
};

// Host classes that implement interfaces; the interface members are bound
// under the interface's name and serve every implementing class.
struct ItemPlugin : ps::TPSPlugin {
  // Held by pointer because the engine keeps the raw address of an item: the vector may move its
  // elements as it grows, but the items stay in place. Nothing erases them, so they live as long
  // as the plugin.
  std::vector<std::unique_ptr<Item>> items;
  // TTextItem lists just ITagged and gets INamed through it, and TLinkItem has both only by
  // inheritance. TPlainItem has neither, which makes it the counterexample in the tests.
  void CompileImport1(ps::TPSPascalCompiler& c) override {
    c.AddDeclarations(R"(
type
  INamed = interface(IUNKNOWN)
    ['{0B3C7A52-6E1D-4C8B-9A1E-3F2D5C6B7A80}']
    function GetName: string;
    procedure SetName(const Value: string);
  end;
  ITagged = interface(INamed)
    function Tag: Integer;
  end;
  TBaseItem = class(TObject)
    function Kind: string;
  end;
  TTextItem = class(TBaseItem, ITagged)
  end;
  TLinkItem = class(TTextItem)
  end;
  TPlainItem = class(TBaseItem)
  end;
function ItemOf(const Kind: string): TBaseItem;
)");
  }
  void ExecImport1(ps::TPSExec& e) override {
    // The script's text becomes the object's class name, so a script picks the dynamic class while
    // the declared result stays TBaseItem.
    e.RegisterFunction("ItemOf", [this](ps::Call& c) {
      items.push_back(std::make_unique<Item>(Item{c.Str(0), "none"}));
      c.ReturnObject(items.back().get(), items.back()->cls, nullptr);
    });
    e.RegisterMethod("TBaseItem.Kind", [](ps::Call& c) { c.ReturnStr(c.Self<Item>()->cls); });
    e.RegisterMethod("INamed.GetName", [](ps::Call& c) { c.ReturnStr(c.Self<Item>()->name); });
    e.RegisterMethod("INamed.SetName", [](ps::Call& c) { c.Self<Item>()->name = c.Str(1); });
    // The tag is the length of the class name, for example 9 for TLinkItem, which shows that the
    // call reached the right object.
    e.RegisterMethod("ITagged.Tag", [](ps::Call& c) { c.ReturnInt(static_cast<int64_t>(c.Self<Item>()->cls.size())); });
  }
};

}  // namespace

TEST(HostApi, ClassesImplementingInterfacesAreReachedThroughThem) {
  // Declared before the Harness, so that the plugin is destroyed after the engine that points to
  // it.
  ItemPlugin items;
  Harness h;
  h.script.Plugins().Add()->Plugin = &items;
  // the implementing class is never named by the script: the object's own
  // class (a descendant of the implementing one) decides
  ASSERT_EQ(h.Run(R"(
var b: TBaseItem; n: INamed; t: ITagged;
begin
  b := ItemOf('TLinkItem');
  n := b as INamed;
  n.SetName('x');
  t := b as ITagged;
  Output := n.GetName + IntToStr(t.Tag);
  n := nil;
  n := t;
  if (b is INamed) and (b is ITagged) and (n is TTextItem) and not (ItemOf('TPlainItem') is INamed) then
    Output := Output + ' is';
  b := n as TBaseItem;
  Output := Output + ' ' + b.Kind;
end.)"),
            "ok");
  // "x" was set through INamed and read back through it, 9 is the tag read through ITagged, and
  // Kind shows that the cast back to the class gives the same object. ' is' appears only if all
  // four class tests hold, including the refusal of TPlainItem.
  EXPECT_EQ(h.out, "x9 is TLinkItem");
  // the compiled form keeps which classes implement which interfaces
  std::string bytes;
  ASSERT_TRUE(h.script.GetCompiled(bytes));
  {
    // A separate plugin with its own items: the loaded form must find its routines by name among
    // these handlers and make new objects, without using anything of the first engine.
    ItemPlugin items2;
    Harness g;
    g.script.Plugins().Add()->Plugin = &items2;
    ASSERT_TRUE(g.script.SetCompiled(bytes)) << g.script.ExecErrorToString();
    ASSERT_EQ(g.Execute(), "ok");
    EXPECT_EQ(g.out, "x9 is TLinkItem");
  }
  h.out.clear();
  // Here the variable has the implementing class as its type, so it can be assigned to the
  // interface variable without a cast.
  ASSERT_EQ(h.Run(R"(
var c: TTextItem; n: INamed;
begin
  c := ItemOf('TTextItem') as TTextItem;
  n := c;
  n.SetName('direct');
  Output := n.GetName + ' ' + (n as TTextItem).Kind;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "direct TTextItem");
}

// An interface cast and a class cast fail with different exception classes. The form ITagged(...)
// is checked just as `as` is, but its error points to the type name at column 28, while the other
// two point to the `as`.
TEST(HostApi, ObjectsWithoutTheInterfaceAreRefused) {
  struct Case {
    const char* src;
    const char* error;
  } cases[] = {
      {"var n: INamed; begin n := ItemOf('TPlainItem') as INamed; end.", "EIntfCastError: Interface not supported @1:48"},
      {"var t: ITagged; begin t := ITagged(ItemOf('TBaseItem')); end.", "EIntfCastError: Interface not supported @1:28"},
      {"var c: TTextItem; begin c := ItemOf('TPlainItem') as TTextItem; end.", "EInvalidCast: Invalid class typecast @1:51"},
  };
  // A new plugin and engine for each case keep a failed run from influencing the next one.
  for (const Case& k : cases) {
    ItemPlugin items;
    Harness h;
    h.script.Plugins().Add()->Plugin = &items;
    EXPECT_EQ(h.Run(k.src), k.error) << k.src;
  }
}
