// Platform objects (rtl::TObject descendants) and variants at the host boundary.
#include <gtest/gtest.h>

#include "platform/pascal/PSScript.h"
#include "platform/pascal/imports/ImportSupport.h"

namespace {

class TThing : public rtl::TObject {
 public:
  std::string ClassName() const override { return "TThing"; }
  std::string Label;
};

class TOther : public rtl::TObject {
 public:
  std::string ClassName() const override { return "TOther"; }
};

struct ThingPlugin : ps::TPSPlugin {
  std::vector<rtl::Variant> seen;
  void CompileImport1(ps::TPSPascalCompiler& c) override {
    c.AddDeclarations(R"(
type
  TThing = class(TObject)
    property Label: string read write;
  end;
  TOther = class(TObject)
  end;
function Echo(const V: Variant): Variant;
function LabelOf(T: TThing): string;
)");
  }
  void ExecImport1(ps::TPSExec& e) override {
    e.RegisterProperty(
        "TThing.Label", [](ps::Call& c) { c.ReturnStr(c.Object<TThing>(0)->Label); },
        [](ps::Call& c) { c.Object<TThing>(0)->Label = c.Str(1); });
    e.RegisterFunction("Echo", [this](ps::Call& c) {
      seen.push_back(c.Var(0));
      c.ReturnVariant(c.Var(0));
    });
    e.RegisterFunction("LabelOf", [](ps::Call& c) {
      TThing* t = c.Object<TThing>(0);
      c.ReturnStr(t ? t->Label : "nil");
    });
  }
};

struct Engine {
  ThingPlugin plugin;
  ps::TPSScript s;
  std::string out;
  TThing* thing = nullptr;
  rtl::TObject* any = nullptr;
  Engine() {
    s.Plugins().Add()->Plugin = &plugin;
    s.OnCompile = [](ps::TPSScript& e) {
      e.AddRegisteredPTRVariable("Output", "string");
      e.AddRegisteredPTRVariable("Thing", "TThing");
      e.AddRegisteredPTRVariable("Any", "TObject");
    };
    s.OnExecute = [this](ps::TPSScript& e) {
      e.SetPointerToData("Output", &out);
      e.SetPointerToData("Thing", &thing);
      e.SetPointerToData("Any", &any);
    };
  }
  std::string Run(const std::string& src) {
    s.SetScript(src);
    if (!s.Compile()) return "compile: " + s.CompilerMessageToString(0);
    if (s.Execute()) return "ok";
    return s.ExecErrorClassName() + ": " + s.ExecErrorToString();
  }
};

}  // namespace

TEST(PlatformObjects, BoundVariablesReadWriteAndCheckClass) {
  Engine e;
  TThing a;
  a.Label = "first";
  TOther other;
  e.thing = &a;
  e.any = &other;
  EXPECT_EQ(e.Run("begin Output := Thing.Label + LabelOf(Thing) + LabelOf(nil); Thing.Label := 'changed'; end."), "ok");
  EXPECT_EQ(e.out, "firstfirstnil");
  EXPECT_EQ(a.Label, "changed");
  // an object of another class never reaches a routine that expects TThing
  EXPECT_EQ(e.Run("begin Output := LabelOf(TThing(Any)); end."), "EInvalidCast: Invalid class typecast");
  // a script can replace the host's reference with another object of the right class
  TThing b;
  e.any = &b;
  EXPECT_EQ(e.Run("begin Thing := Any as TThing; end."), "ok");
  EXPECT_EQ(e.thing, &b);
}

TEST(PlatformObjects, DestroyedObjectIsDetectedThroughItsLifeToken) {
  Engine e;
  auto* t = new TThing();
  e.thing = t;
  e.s.SetScript("begin Output := Thing.Label; end.");
  ASSERT_TRUE(e.s.Compile());
  // the engine holds a value for the object while the host destroys it
  ps::Value held = e.s.Exec().MakeObject(t);
  delete t;
  EXPECT_FALSE(held.obj()->isAlive());
  ps::Runtime& rt = e.s.Exec();
  ps::Value args[1] = {held};
  ps::Call c(rt, args, 1, -1);
  bool failed = false;
  try {
    c.Object<TThing>(0);
  } catch (const ps::ScriptError&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  e.thing = nullptr;
}

TEST(PlatformObjects, VariantsCrossTheBoundary) {
  Engine e;
  ASSERT_EQ(e.Run(R"(
var v: Variant; c: Currency;
begin
  c := 12.5;
  Output := string(Echo(42)) + '|' + Echo('text') + '|' + FloatToStr(Echo(2.25)) + '|' + CurrToStr(Echo(c));
  try
    v := Echo(42) + '|';  // a number and text: the text must convert to a number
  except
    on E: EVariantError do Output := Output + '|' + E.Message;
  end;
  if Echo(True) then Output := Output + '|true';
  v := Echo(Null);
  if VarIsNull(v) then Output := Output + '|null';
  v := Echo(Unassigned);
  if VarIsEmpty(v) then Output := Output + '|empty';
end.)"),
            "ok");
  EXPECT_EQ(e.out, "42|text|2,25|12,5|Could not convert variant of type (String) into type (Double): '|'|true|null|empty");
  ASSERT_EQ(e.plugin.seen.size(), 8u);
  EXPECT_EQ(e.plugin.seen[0].VarType(), rtl::varInt64);
  EXPECT_EQ(e.plugin.seen[1].VarType(), rtl::varString);
  EXPECT_EQ(e.plugin.seen[3].VarType(), rtl::varCurrency);
  EXPECT_EQ(e.plugin.seen[3].AsCurrency().Raw(), 125000);
  EXPECT_TRUE(e.plugin.seen[6].IsNull());
}

namespace {
// A class whose platform part is not at the start of the object: a cast that
// hands out a pointer of the wrong class would be off by the mixin's size.
struct TMixin {
  virtual ~TMixin() = default;
  int Weight = 7;
};
class TMixedThing : public TMixin, public TThing {
 public:
  std::string ClassName() const override { return "TMixedThing"; }
};
}  // namespace

TEST(PlatformObjects, AHandleIsCastRightlyAsEachClassAndCheckedOnEveryCall) {
  Engine e;
  e.s.SetScript("begin end.");
  ASSERT_TRUE(e.s.Compile());
  ps::Runtime& rt = e.s.Exec();
  auto* mixed = new TMixedThing();
  ps::Value args[1] = {rt.MakeObject(mixed)};
  ps::Call c(rt, args, 1, -1);
  auto refused = [&](auto cast) {
    try {
      cast();
    } catch (const ps::ScriptError&) {
      return true;
    }
    return false;
  };
  // each class of its line in turn, and again: always the object seen as that class
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(c.Object<TThing>(0), static_cast<TThing*>(mixed));
    EXPECT_EQ(c.Object<TMixedThing>(0), mixed);
    EXPECT_EQ(c.Object<rtl::TObject>(0), static_cast<rtl::TObject*>(mixed));
  }
  EXPECT_TRUE(refused([&] { c.Object<TOther>(0); }));
  EXPECT_EQ(c.Object<TMixedThing>(0), mixed);

  // a result the host hands out as its own class knows itself as that class
  ps::Call r(rt, args, 1, -1);
  ps::imports::ReturnObject(r, static_cast<TThing*>(mixed));
  ps::Value back[1] = {r.Result()};
  ps::Call b(rt, back, 1, -1);
  EXPECT_EQ(b.Object<TThing>(0), static_cast<TThing*>(mixed));
  EXPECT_EQ(b.Object<TMixedThing>(0), mixed);

  // a destroyed object is refused after it was cast
  delete mixed;
  EXPECT_TRUE(refused([&] { c.Object<TMixedThing>(0); }));
  EXPECT_TRUE(refused([&] { b.Object<TThing>(0); }));
}
