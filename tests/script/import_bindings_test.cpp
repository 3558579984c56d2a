// Every name the converter's import plugins declare to the script compiler
// is bound at run time: the declarations are walked (routines, constructors
// of every class as scripts name them, methods, property readers and
// writers) and a compiled program importing all of those names is loaded
// into the converter's engine, which refuses any name no plugin bound.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/pascal/Compiler.h"
#include "platform/pascal/PSScript.h"
#include "platform/pascal/Program.h"
#include "script/kvoConverter.h"

namespace kvo {
namespace {

// The run-time names that the declarations of aUnit (not those of the
// engine's base) make a script call.
std::set<std::string> DeclaredBindings(const ps::Unit& aUnit) {
  std::set<std::string> names;
  for (const auto& [low, sym] : aUnit.syms)
    if (sym.k == ps::SymK::Host && !sym.bind.empty()) names.insert(sym.bind);
  for (const ps::ClassInfo& c : aUnit.classes) {
    if (c.forward) continue;
    // Constructors are called through the class the script names, also
    // when an ancestor declares them.
    std::set<std::string> ctors;
    for (const ps::ClassInfo* k = &c; k; k = k->parent)
      for (const auto& [low, m] : k->members)
        if (m.kind == ps::Member::Ctor && !c.isInterface && ctors.insert(low).second) names.insert(c.name + "." + m.name);
    for (const auto& [low, m] : c.members) {
      if (m.kind == ps::Member::Method) names.insert(m.bind);
      if (m.kind == ps::Member::Prop) {
        if (m.canRead) names.insert(m.bind);
        if (m.canWrite) names.insert(m.bind + "=");
      }
    }
  }
  return names;
}

TEST(ImportBindings, EveryDeclaredNameOfTheConvertersPluginsIsBound) {
  TkvoConverter converter;
  std::vector<std::pair<std::string, std::string>> texts;
  ps::TPSPascalCompiler compiler(&texts);
  for (int i = 0; i < converter.PluginCount(); ++i)
    const_cast<ps::TPSPlugin*>(converter.Plugin(i))->CompileImport1(compiler);
  ASSERT_FALSE(texts.empty());
  const std::shared_ptr<const ps::Unit> unit = ps::ImportUnit(texts);
  const std::set<std::string> names = DeclaredBindings(*unit);
  // The system's own declarations alone come to several hundred names.
  ASSERT_GT(names.size(), 500u);
  for (const char* own : {"TkvoXSDDataset.Criar2", "TkvoXSDDataset.LoadFromTx2Content", "TkvoCustomXsdDataset.XsdFile=",
                          "TkvoXsdClientDatasetHandler.Prior", "CurrencyToXsdCurrency", "ExtractXpathText",
                          "TkvoCustomXsdDataset.GetXPathNamespace"})
    EXPECT_EQ(names.count(own), 1u) << own << " is declared";

  // A program that imports every name, loaded as a compiled form.
  ps::TPSScript& engine = *converter.GetPSScript();
  engine.SetScript("begin end.");
  ASSERT_TRUE(engine.Compile()) << (engine.CompilerMessageCount() ? engine.CompilerMessageToString(0) : "");
  std::string bytes;
  ASSERT_TRUE(engine.GetCompiled(bytes));
  std::unique_ptr<ps::Program> program = ps::LoadProgram(bytes);
  for (const std::string& n : names) program->imports.push_back(ps::Import{n, 0});
  // The program knows every declared class, as a program that names them
  // does (constructors of error classes are bound through Exception's).
  std::vector<const ps::ClassInfo*> classes;
  for (const ps::Unit* u = unit.get(); u; u = u->prev.get())
    for (const ps::ClassInfo& c : u->classes)
      if (!c.forward) classes.push_back(&c);
  for (size_t added = 1; added > 0;) {
    added = 0;
    for (const ps::ClassInfo* c : classes) {
      if (program->FindClass(c->name) >= 0) continue;
      const int parent = c->parent ? program->FindClass(c->parent->name) : -1;
      if (c->parent && parent < 0) continue;  // its ancestor first
      ps::ClassRt rt;
      rt.name = c->name;
      rt.parent = parent;
      rt.isInterface = c->isInterface;
      program->classes.push_back(rt);
      ++added;
    }
  }
  std::string missing;
  if (!engine.SetCompiled(ps::SaveProgram(*program))) missing = engine.ExecErrorToString();
  EXPECT_EQ(missing, "");
  std::cout << names.size() << " declared names, every one of the system's bound\n";
}

}  // namespace
}  // namespace kvo
