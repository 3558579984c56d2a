// The standard imports seen from the host: who frees the objects scripts
// make, host objects handed to scripts, the debug-output channel of the
// dialogs, files, the plugin switches and compiled forms missing a plugin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "imports_fixture.h"
#include "platform/db/DBClient.h"
#include "platform/pascal/imports/ImportSupport.h"
#include "platform/rtl/Debug.h"

namespace {

using imptest::Engine;

// Binds a script variable of an object type to a host object.
void BindObject(ps::TPSScript& s, const std::string& name, rtl::TObject* obj, const std::string& cls) {
  // The getter wraps obj under the class name cls when the script's value is asked for, and the
  // empty setter drops whatever the script assigns, so a script cannot make the host variable
  // point elsewhere. The lambda holds s by reference and obj as a plain pointer, so both must
  // outlive every run that uses the binding.
  s.SetPointerToData(name, ps::ExtBinding{[&s, obj, cls] { return ps::imports::ObjectValue(s.Exec(), obj, cls); },
                                          [](const ps::Value&) {}});
}

// Collects what reaches the debug-output channel while it lives.
struct DebugCapture {
  // Holds copies, because the string_view given to the sink need not stay valid after the call.
  std::vector<std::string> lines;
  rtl::TDebugOutputSink previous;
  DebugCapture() {
    // The sink captures this, so the object has to stay at one address for as long as the sink is
    // installed.
    previous = rtl::SetDebugOutputSink([this](std::string_view t) { lines.emplace_back(t); });
  }
  // Putting the earlier sink back keeps later output from reaching a destroyed capture.
  ~DebugCapture() { rtl::SetDebugOutputSink(previous); }
};

TEST(ImportObjects, WhatAScriptLeavesIsFreedWithItsEngineButOwnedObjectsStay) {
  // Declared outside the engine's block, so it is still there to be asked about its component once
  // the engine is gone.
  rtl::TComponent hostOwner;
  // A token can be asked whether its object lives without touching the object, which may already
  // be freed. Keep pushes them in call order: 0 list, 1 item of the object list, 2 object list, 3
  // component, 4 field, 5 dataset.
  std::vector<std::shared_ptr<const rtl::TLifeToken>> seen;
  {
    Engine e;
    // The fixture's handler is copied before being replaced and is called first by the new one;
    // otherwise Output would no longer be registered. OnExecute is chained the same way below.
    auto compile = e.script.OnCompile;
    e.script.OnCompile = [&](ps::TPSScript& s) {
      compile(s);
      s.AddRegisteredPTRVariable("HostOwner", "TComponent");
      s.AddMethod("procedure Keep(O: TObject);", [&](ps::Call& c) { seen.push_back(c.TObjectArg(0)->LifeToken()); });
    };
    auto execute = e.script.OnExecute;
    e.script.OnExecute = [&](ps::TPSScript& s) {
      execute(s);
      BindObject(s, "HostOwner", &hostOwner, "TComponent");
    };
    ASSERT_EQ(e.Run(R"(
var L: TStringList; OL: TObjectList; C: TComponent; DS: TClientDataSet;
begin
  L := TStringList.Create;
  Keep(L);
  OL := TObjectList.Create;
  OL.Add(TStringList.Create);
  Keep(OL[0]);
  Keep(OL);
  C := TComponent.Create(HostOwner);
  C.Name := 'DoScript';
  Keep(C);
  DS := TClientDataSet.Create(nil);
  DS.FieldDefs.Add('A', ftString, 10);
  DS.CreateDataSet;
  Keep(DS.Fields[0]);
  Keep(DS);
end.)"),
              "ok");
    ASSERT_EQ(seen.size(), 6u);
    // All six must be alive while the engine exists, so that the deaths checked after the block
    // can only come from its destruction.
    for (auto& f : seen) EXPECT_TRUE(f->Alive());
  }
  // the list, the object list with its item, the dataset with its field: freed once each
  EXPECT_FALSE(seen[0]->Alive());
  EXPECT_FALSE(seen[1]->Alive());
  EXPECT_FALSE(seen[2]->Alive());
  EXPECT_FALSE(seen[4]->Alive());
  EXPECT_FALSE(seen[5]->Alive());
  // the component belongs to the host's owner
  EXPECT_TRUE(seen[3]->Alive());
  // The engine's end must also leave the component in its owner's list, with the name the script
  // gave it.
  ASSERT_EQ(hostOwner.ComponentCount(), 1);
  EXPECT_EQ(hostOwner.Components(0)->Name(), "DoScript");
}

TEST(ImportObjects, ObjectsTravelBetweenTheImportsAndHostVariables) {
  // The script's variable Kept is bound to this pointer, so it carries the object from one run to
  // the next.
  rtl::TStringList* kept = nullptr;
  std::shared_ptr<const rtl::TLifeToken> life;
  {
    Engine e;
    auto compile = e.script.OnCompile;
    e.script.OnCompile = [&](ps::TPSScript& s) {
      compile(s);
      s.AddRegisteredPTRVariable("Kept", "TStringList");
    };
    auto execute = e.script.OnExecute;
    e.script.OnExecute = [&](ps::TPSScript& s) {
      execute(s);
      // Passes the address of the pointer, not the object as BindObject does, so that assigning
      // Kept in the script changes the host's pointer.
      s.SetPointerToData("Kept", &kept);
    };
    // one compiled script run twice: the list made by the first run comes back in the second
    ASSERT_EQ(e.CompileErrors(R"(
begin
  if Kept = nil then
  begin
    Kept := TStringList.Create;
    Kept.Add('a');
    Kept.Add(Kept.ClassName);
  end
  else
  begin
    Output := IntToStr(Kept.Count);
    Kept.Free;
    Kept := nil;
  end;
end.)"),
              "");
    // Kept starts as nil, so this run takes the first branch and stores a list of two strings.
    ASSERT_EQ(e.Execute(), "ok");
    ASSERT_NE(kept, nullptr);
    // The token has to be taken before the second run, which frees the list.
    life = kept->LifeToken();
    EXPECT_EQ(kept->CommaText(), "a,TStringList");
    // Compiled once and run again: Kept is no longer nil, so the second branch writes the count,
    // 2, frees the list and clears the host's pointer.
    ASSERT_EQ(e.Execute(), "ok");
    EXPECT_EQ(e.out, "2");
    EXPECT_EQ(kept, nullptr);
    EXPECT_FALSE(life->Alive());
  }
}

TEST(ImportObjects, HostObjectsAndDatasetViewsAreNotTheScriptsToFree) {
  // The list and the dataset are shared by all the cases, so a wrongly accepted Free in one of
  // them would show in the later ones or in the checks after the loop.
  rtl::TStringList params;
  params.Add("Cidade=Recife");
  db::TClientDataSet ds;
  ds.FieldDefs().Add("A", db::ftInteger);
  ds.CreateDataSet();
  struct Case { const char* body; const char* error; };
  const Case cases[] = {
      {"Params.Free;", "EInvalidOperation: O objeto TStringList pertence ao programa hospedeiro e não pode ser liberado pelo script @1:"},
      {"DS.Fields.Free;", "EInvalidOperation: O objeto TFields pertence ao seu dataset e não pode ser liberado pelo script @1:"},
      {"TObject(DS.FieldDefs).Free;", "EInvalidOperation: O objeto TFieldDefs pertence ao seu dataset e não pode ser liberado pelo script @1:"},
      {"DS.Fields[0].Free;", "EInvalidOperation: O objeto TIntegerField pertence ao programa hospedeiro e não pode ser liberado pelo script @1:"},
  };
  // A fresh engine for each case keeps one script's error from affecting the next.
  for (const auto& c : cases) {
    Engine e;
    auto compile = e.script.OnCompile;
    e.script.OnCompile = [&](ps::TPSScript& s) {
      compile(s);
      s.AddRegisteredPTRVariable("Params", "TStringList");
      s.AddRegisteredPTRVariable("DS", "TClientDataSet");
    };
    auto execute = e.script.OnExecute;
    e.script.OnExecute = [&](ps::TPSScript& s) {
      execute(s);
      BindObject(s, "Params", &params, "TStringList");
      BindObject(s, "DS", &ds, "TClientDataSet");
    };
    std::string r = e.Run(std::string("begin ") + c.body + " end.");
    // Cuts the column off the error: a text ending in "@1:13" is compared as "@1:". A run that
    // ends with "ok" has no colon, so npos + 1 wraps to 0 and the empty result matches none of the
    // expected errors.
    EXPECT_EQ(r.substr(0, r.rfind(':') + 1), c.error) << c.body;
  }
  EXPECT_EQ(params.Values("Cidade"), "Recife");
  EXPECT_EQ(ds.FieldCount(), 1);
}

TEST(ImportObjects, ConstructorsOfEveryDeclaredClassBind) {
  // the classes that inherit their constructor: concrete ones make an object
  // of their own class, abstract ones and parts of a dataset are a script error
  struct Case { const char* body; const char* result; };
  // A result is either "ok" with the script's Output or an error up to its row. The 1 in
  // "TCustomClientDataSet1" is the field count after CreateDataSet. The TApplication case expects
  // nothing after the class name, so a title set on a created object must not show in the global
  // Application.
  const Case cases[] = {
      {"o := TNumericField.Create(nil); Output := o.ClassName; o.Free;", "ok TNumericField"},
      {"o := TCustomClientDataSet.Create(nil); Output := o.ClassName; TCustomClientDataSet(o).FieldDefs.Add('A', ftInteger);"
       " TCustomClientDataSet(o).CreateDataSet; Output := Output + IntToStr(TCustomClientDataSet(o).FieldCount); o.Free;",
       "ok TCustomClientDataSet1"},
      {"o := TApplication.Create(nil); TApplication(o).Title := 'x'; Output := o.ClassName + Application.Title; o.Free;",
       "ok TApplication"},
      {"o := TStrings.Create;", "EInvalidOperation: A classe TStrings é abstrata e não pode ser criada pelo script; use TStringList @1:"},
      {"o := TStream.Create;", "EInvalidOperation: A classe TStream é abstrata e não pode ser criada pelo script; use TMemoryStream, "
                               "TStringStream ou TFileStream @1:"},
      {"o := TDataSet.Create(nil);", "EInvalidOperation: A classe TDataSet é abstrata e não pode ser criada pelo script; use TClientDataSet @1:"},
      {"o := TCommonDialog.Create(nil);", "EInvalidOperation: A classe TCommonDialog é abstrata e não pode ser criada pelo script; use "
                                          "TOpenDialog ou TSaveDialog @1:"},
      {"o := TFields.Create;", "EInvalidOperation: O objeto TFields pertence ao seu dataset e não pode ser criado pelo script; use a "
                               "propriedade Fields do dataset @1:"},
      {"o := TFieldDefs.Create;", "EInvalidOperation: O objeto TFieldDefs pertence ao seu dataset e não pode ser criado pelo script; "
                                  "use a propriedade FieldDefs do dataset @1:"},
  };
  for (const auto& c : cases) {
    Engine e;
    std::string r = e.Run(std::string("var o: TObject; begin ") + c.body + " end.");
    // Only a successful run has its Output added; a failed one is judged by its error text alone.
    if (r == "ok") r += " " + e.out;
    // The column is removed only when there is an "@" to mark a position; an "ok" result is
    // compared whole.
    EXPECT_EQ(r.rfind('@') == std::string::npos ? r : r.substr(0, r.rfind(':') + 1), c.result) << c.body;
  }
}

// A host dataset class of another layer, declared to scripts as a TClientDataSet descendant.
class THostDataSet : public db::TClientDataSet {
 public:
  // Must spell the name as kDecl does, since scripts and the recorded ancestry know the class by
  // it.
  std::string ClassName() const override { return "THostDataSet"; }
};

// The other layer's plugin: declares the class and records its ancestry.
struct HostPlugin : ps::TPSPlugin {
  // One text serves both the compiler's declaration and the ancestry record, so the two cannot
  // disagree about the parent.
  static constexpr const char* kDecl = "type THostDataSet = class(TClientDataSet) end;";
  void CompileImport1(ps::TPSPascalCompiler& c) override { c.AddDeclarations(kDecl, "Host"); }
  void ExecImport1(ps::TPSExec&) override { ps::imports::RegisterAncestry(kDecl); }
};

TEST(ImportObjects, HostSubclassesAnswerForTheirDeclaredAncestors) {
  THostDataSet ds;
  ds.SetName("Principal");
  ds.FieldDefs().Add("Nome", db::ftString, 20);
  ds.CreateDataSet();
  // Append, set and Post leave exactly one record, which the script reads and then empties.
  ds.Append();
  ds.FieldByName("Nome")->SetAsString("Ana");
  ds.Post();
  // Declared before the engine because the plugin list holds a plain pointer to it; locals are
  // destroyed in reverse order, so the engine goes first.
  HostPlugin ext;
  Engine e;
  // Added after the standard plugins, which the Engine constructor has already listed, because its
  // declaration names TClientDataSet as the parent.
  e.script.Plugins().Add()->Plugin = &ext;
  auto compile = e.script.OnCompile;
  e.script.OnCompile = [&](ps::TPSScript& s) {
    compile(s);
    s.AddMethod("function Host: TDataSet;", [&](ps::Call& c) { ps::imports::ReturnObject(c, &ds); });
  };
  // the script names neither THostDataSet nor TCustomClientDataSet, yet both hold
  ASSERT_EQ(e.Run(R"(
var D: TDataSet;
begin
  D := Host;
  Output := D.ClassName + ' ' + D.Name + ' ' + D.FieldByName('nome').AsString;
  if D is TClientDataSet then Output := Output + ' client';
  if D is TDataSet then Output := Output + ' dataset';
  TClientDataSet(D).EmptyDataSet;
  Output := Output + ' ' + IntToStr(D.RecordCount);
end.)"),
            "ok");
  // "Ana" is found although the script asks for 'nome' and the field is "Nome", so the lookup
  // ignores case. The final 0 shows that EmptyDataSet, called through the cast, reached the host's
  // own dataset.
  EXPECT_EQ(e.out, "THostDataSet Principal Ana client dataset 0");
}

TEST(ImportDialogs, MessagesGoToTheDebugChannelAndNothingWaits) {
  // Installed before the engine is made and removed after it is destroyed, so output from the
  // engine's whole life is collected.
  DebugCapture capture;
  Engine e;
  ASSERT_EQ(e.Run(R"(
var F: TForm; s: string;
begin
  ShowMessage('Lote enviado');
  MessageDlg('Sobrescrever?', mtConfirmation, mbYesNoCancel, 0);
  MessageDlg('Sem tipo', mtCustom, [mbOK], 0);
  s := InputBox('Senha', 'Informe:', '');
  InputQuery('Certificado', 'Arquivo:', s);
  F := TForm.Create(nil);
  F.Caption := 'Detalhes';
  F.ShowModal;
  F.Free;
end.)"),
            "ok");
  // One line per dialog, in call order. mtConfirmation puts a heading before the text while
  // mtCustom adds none; the input dialogs give caption and prompt, and ShowModal gives the form's
  // caption.
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"Lote enviado", "Confirmação: Sobrescrever?", "Sem tipo", "Senha: Informe:",
                                                     "Certificado: Arquivo:", "ShowModal: Detalhes"}));
}

TEST(ImportFiles, StringListsAndFileStreamsReadAndWriteFiles) {
  // The process id keeps test processes running at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("vx_imports_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "lista.txt").string();
  Engine e;
  auto compile = e.script.OnCompile;
  e.script.OnCompile = [&](ps::TPSScript& s) {
    compile(s);
    s.AddRegisteredPTRVariable("Path", "string");
  };
  auto execute = e.script.OnExecute;
  e.script.OnExecute = [&](ps::TPSScript& s) {
    execute(s);
    s.SetPointerToData("Path", &path);
  };
  // The stream appends the 7 bytes of 'Fim=x' and its line break at the end, then reads 8 bytes
  // from the start: "Número=", whose ú takes two. Reloading gives 3 lines, and reopening with
  // fmCreate empties the file, so the last count is 0.
  ASSERT_EQ(e.Run(R"(
var L: TStringList; FS: TFileStream; s: string;
begin
  L := TStringList.Create;
  L.Add('Número=1');
  L.Add('Série=A');
  L.SaveToFile(Path);
  L.Clear;
  L.LoadFromFile(Path);
  Output := L.Values['Série'] + ' ';
  FS := TFileStream.Create(Path, fmOpenReadWrite);
  Output := Output + IntToStr(FS.Size) + ' ';
  FS.Seek(0, soFromEnd);
  FS.Write('Fim=x'#13#10, 7);
  FS.Position := 0;
  FS.Read(s, 8);
  Output := Output + s;
  FS.Free;
  L.LoadFromFile(Path);
  Output := Output + ' ' + IntToStr(L.Count) + ' ' + L.Values['Fim'];
  FS := TFileStream.Create(Path, fmCreate);
  FS.Free;
  L.LoadFromFile(Path);
  Output := Output + ' ' + IntToStr(L.Count);
  L.Free;
end.)"),
            "ok");
  // "Número=1\r\nSérie=A\r\n" is 21 bytes (two letters take two bytes each)
  EXPECT_EQ(e.out, "A 21 Número= 3 x 0");
  std::filesystem::remove_all(dir);
}

TEST(ImportPlugins, SwitchesDecideWhatScriptsSee) {
  struct Case { bool streams, classes, forms, menus; const char* src; const char* unknown; };
  // Each case has the switch that governs its type off and expects the compiler not to know that
  // type.
  const Case cases[] = {
      {false, true, true, false, "var M: TMemoryStream; begin end.", "TMemoryStream"},
      {true, false, true, false, "var L: TStringList; begin end.", "TStringList"},
      {true, true, false, false, "var F: TForm; begin end.", "TForm"},
      {true, true, true, false, "var M: TMainMenu; begin end.", "TMainMenu"},
  };
  for (const auto& c : cases) {
    Engine e;
    // The plugins were added by pointer, so switches set after construction still count, provided
    // they are set before compiling.
    e.classes.EnableStreams = c.streams;
    e.classes.EnableClasses = c.classes;
    e.forms.EnableForms = c.forms;
    e.forms.EnableMenus = c.menus;
    std::string err = e.CompileErrors(c.src);
    // Searches for the message as a part, since the full text also carries whatever the compiler
    // puts around it.
    EXPECT_NE(err.find(std::string("Unknown type '") + c.unknown + "'"), std::string::npos) << err;
  }
  Engine e;
  e.forms.EnableMenus = true;
  ASSERT_EQ(e.Run(R"(
var M: TMainMenu; I: TMenuItem;
begin
  M := TMainMenu.Create(nil);
  I := TMenuItem.Create(M);
  I.Caption := 'Arquivo';
  M.Items.Add(I);
  M.Items.Add(TMenuItem.Create(nil));
  Output := IntToStr(M.Items.Count) + ' ' + M.Items[0].Caption;
  I.Free;
  Output := Output + ' ' + IntToStr(M.Items.Count);
  M.Free;
end.)"),
            "ok");
  // Two items are added and the first is captioned "Arquivo"; freeing that item also takes it out
  // of the menu, so the count drops from 2 to 1.
  EXPECT_EQ(e.out, "2 Arquivo 1");
}

TEST(ImportPlugins, CompiledFormNeedsThePluginsItWasCompiledWith) {
  std::string compiled;
  {
    // The engine that compiles is gone before the load, so only the bytes pass from one to the
    // other.
    Engine e;
    ASSERT_EQ(e.CompileErrors("var D: TClientDataSet; begin D := TClientDataSet.Create(nil); D.Free; end."), "");
    ASSERT_TRUE(e.script.GetCompiled(compiled));
  }
  ps::TPSScript bare;
  ps::TPSImport_Classes classes;
  bare.Plugins().Add()->Plugin = &classes;
  // The missing plugin must be noticed on loading, before anything runs, and the error has to name
  // the routine that could not be found.
  EXPECT_FALSE(bare.SetCompiled(compiled));
  EXPECT_NE(bare.ExecErrorToString().find("TClientDataSet.Create"), std::string::npos) << bare.ExecErrorToString();
}

}  // namespace
