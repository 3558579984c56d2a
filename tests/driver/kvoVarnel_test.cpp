// The driver's operations observed through the converter's script executor:
// script pairs, mapping files, the parameter block, operation names, the
// synchronous-answer fallbacks, custom-script checks, the ampersand repair
// and recovery after a failed call.
#include "driver/kvoVarnel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "TempTree.h"
#include "engines/kvoNFSeXsdDataset.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exception.h"

namespace kvo {
namespace {

// What one script run received from the driver.
struct TRun {
  // These are copies taken during the run, because the driver has no current converter any more
  // once the call returns.
  std::string FLoad, FOutput, FInput, FPathXsd, FPathScript, FMapping;
  std::vector<std::string> FParams;
  // True if the driver's Converter() pointed, during the run, to the very object the executor was
  // given.
  bool FConverterWasCurrent = false;
};

class VarnelTest : public testing::TempTreeTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because File, Dir and P below work on the temporary tree it
    // prepares.
    TempTreeTest::SetUp();
    // CURITIBA (provider CURITIBA) with its own schema and script folders and
    // the three mapping files.
    for (const char* m : {"Mapping.txt", "MappingEnvioSincrono.txt", "MappingConverter.txt"}) {
      File(std::string("esquemas/CURITIBA/") + m);
    }
    Dir("scripts/CURITIBA");
    FDriver.SetDiretorioEsquemas(P("esquemas"));
    FDriver.SetDiretorioScripts(P("scripts"));
    FDriver.SetCidade("CURITIBA");
    // The executor is set on the class and not on one converter, so it reaches the converters the
    // driver creates internally. The lambda holds this fixture's address, so the previous executor
    // is kept here and has to be put back before the fixture goes away.
    FPrevious = TkvoConverter::SetScriptExecutor(
        [this](TkvoConverter& aConverter, const std::string& aLoad, const std::string& aOutput) {
          TRun run;
          run.FLoad = aLoad;
          run.FOutput = aOutput;
          run.FInput = aConverter.Input();
          run.FPathXsd = aConverter.GetPathXsd();
          run.FPathScript = aConverter.GetPathScript();
          run.FMapping = aConverter.GetMappingXsdFileName();
          for (int i = 0; i < aConverter.Params().Count(); ++i) run.FParams.push_back(aConverter.Params().Strings(i));
          run.FConverterWasCurrent = FDriver.Converter() == &aConverter;
          // The run is stored before the behaviour is called, so a behaviour that throws still
          // leaves its record. With nested conversions the outer run therefore stands before the
          // inner ones.
          FRuns.push_back(run);
          // A behaviour replaces the default completely: it has to set the output itself if the
          // test looks at the result.
          if (FBehaviour) FBehaviour(aConverter);
          else aConverter.SetOutput("saida");
        });
  }
  void TearDown() override {
    // Without this step later tests would call a lambda whose fixture no longer exists.
    TkvoConverter::SetScriptExecutor(FPrevious);
    TempTreeTest::TearDown();
  }

  // Needs at least one recorded run, since back() on an empty vector is undefined.
  const TRun& LastRun() const { return FRuns.back(); }

  TkvoVarnel FDriver;
  std::vector<TRun> FRuns;
  std::function<void(TkvoConverter&)> FBehaviour;  // default: Output := "saida"
  TkvoConverter::TScriptExecutor FPrevious;
};

TEST_F(VarnelTest, DefaultsOfANewDriver) {
  TkvoVarnel fresh;
  EXPECT_EQ(fresh.DelimitadorDaLinha(), "\r\n");
  EXPECT_EQ(fresh.DelimitadorDoCampo(), ";");
  EXPECT_EQ(fresh.Cidade(), "");
  EXPECT_EQ(fresh.DiretorioEsquemas(), "");
  EXPECT_EQ(fresh.DiretorioScripts(), "");
  EXPECT_FALSE(fresh.OnProgress());
  EXPECT_EQ(fresh.Converter(), nullptr);
  EXPECT_EQ(fresh.PadroesCidades().Count(), 340);
}

struct TOperationCase {
  const char* FName;
  std::function<std::string(TkvoVarnel&)> FCall;
  const char* FLoad;
  const char* FOutput;
  const char* FMapping;
  std::vector<std::string> FFirstPart;  // lines before "DelimitadorDaLinha="
  const char* FMetodo;
  const char* FInput;
};

// The table also fixes how text is matched. ENVIOSINCRONO=TRUE in capitals selects the synchronous
// mapping file, but a blank before the equals sign hides the parameter. A custom Load name that
// contains a known one in any letter case, such as xloadretconsloteV2, takes that operation's
// Metodo, here ConsultarLote. Names and field lists are passed on untrimmed, and an empty field
// list is replaced by the operation's default, while a single blank is kept.
TEST_F(VarnelTest, EachOperationHandsOverItsScriptsMappingFileAndFirstPart) {
  const std::string completa = std::string("ListaCampos=") + kListaCompleta;
  const std::vector<TOperationCase> cases = {
      {"envio", [](TkvoVarnel& d) { return d.ConverterEnvioNFSe("tx2", "Lote=1;Modo=2"); }, "LoadEnvio",
       "OutputEnvio", "Mapping.txt", {"Lote=1", "Modo=2"}, "Envio", "tx2"},
      {"envio sincrono em capitais", [](TkvoVarnel& d) { return d.ConverterEnvioNFSe("tx2", "ENVIOSINCRONO=TRUE;X=1"); },
       "LoadEnvio", "OutputEnvio", "MappingEnvioSincrono.txt", {"ENVIOSINCRONO=TRUE", "X=1"}, "Envio", "tx2"},
      {"blank before the equals sign", [](TkvoVarnel& d) { return d.ConverterEnvioNFSe("tx2", "EnvioSincrono =true"); },
       "LoadEnvio", "OutputEnvio", "Mapping.txt", {"EnvioSincrono =true"}, "Envio", "tx2"},
      {"envio sem parametros", [](TkvoVarnel& d) { return d.ConverterEnvioNFSe("tx2", ""); }, "LoadEnvio",
       "OutputEnvio", "Mapping.txt", {""}, "Envio", "tx2"},
      {"ret envio", [](TkvoVarnel& d) { return d.ConverterRetEnvioNFSe("<r/>", ""); }, "LoadRetEnvio",
       "OutputRetEnvio", "MappingConverter.txt", {"ListaCampos=Status,Motivo,NumeroProtocolo"}, "Personalizado",
       "<r/>"},
      {"ret consulta", [](TkvoVarnel& d) { return d.ConverterRetConsultarNFSe("<r/>", ""); }, "LoadRetConsNFSe",
       "OutputRetConsNFSe", "MappingConverter.txt", {completa}, "ConsultarNFSe", "<r/>"},
      {"ret lote", [](TkvoVarnel& d) { return d.ConverterRetConsultarLoteNFSe("<r/>", ""); }, "LoadRetConsLote",
       "OutputRetConsLote", "MappingConverter.txt", {completa}, "ConsultarLote", "<r/>"},
      {"ret cancela", [](TkvoVarnel& d) { return d.ConverterRetCancelarNFSe("<r/>", ""); }, "LoadRetCancela",
       "OutputRetCancela", "MappingConverter.txt", {"ListaCampos=Status,Motivo,DataCancelamento"}, "Cancelar",
       "<r/>"},
      {"ret cancela lista em branco", [](TkvoVarnel& d) { return d.ConverterRetCancelarNFSe("<r/>", " "); },
       "LoadRetCancela", "OutputRetCancela", "MappingConverter.txt", {"ListaCampos= "}, "Cancelar", "<r/>"},
      {"ret por rps", [](TkvoVarnel& d) { return d.ConverterRetConsultarNFSePorRPS("<r/>", "Status,Xml"); },
       "LoadRetConsNFSePorRPS", "OutputRetConsNFSePorRPS", "MappingConverter.txt", {"ListaCampos=Status,Xml"},
       "ConsultarNFSePorRPS", "<r/>"},
      {"ret sincrono sem scripts proprios", [](TkvoVarnel& d) { return d.ConverterRetEnvioSincronoNFSe("<r/>", ""); },
       "LoadRetEnvio", "OutputRetEnvio", "MappingConverter.txt", {completa}, "Personalizado", "<r/>"},
      {"personalizado", [](TkvoVarnel& d) { return d.ConverterScriptPersonalizado("<x/>", "MeuLoad", "MeuOutput"); },
       "MeuLoad", "MeuOutput", "MappingConverter.txt", {"ListaCampos=Result"}, "Personalizado", "<x/>"},
      {"personalizado com nome conhecido",
       [](TkvoVarnel& d) { return d.ConverterScriptPersonalizado("<x/>", "xloadretconsloteV2", "O"); },
       "xloadretconsloteV2", "O", "MappingConverter.txt", {"ListaCampos=Result"}, "ConsultarLote", "<x/>"},
      {"personalizado sem aparar", [](TkvoVarnel& d) { return d.ConverterScriptPersonalizado("<x/>", " L ", "O"); },
       " L ", "O", "MappingConverter.txt", {"ListaCampos=Result"}, "Personalizado", "<x/>"},
  };
  for (const TOperationCase& c : cases) {
    SCOPED_TRACE(c.FName);
    // Clearing the list lets the size check below prove that one call runs the executor exactly
    // once.
    FRuns.clear();
    EXPECT_EQ(c.FCall(FDriver), "saida");
    ASSERT_EQ(FRuns.size(), 1u);
    const TRun& run = LastRun();
    EXPECT_EQ(run.FLoad, c.FLoad);
    EXPECT_EQ(run.FOutput, c.FOutput);
    EXPECT_EQ(run.FInput, c.FInput);
    EXPECT_EQ(run.FMapping, P(std::string("esquemas/CURITIBA/") + c.FMapping));
    EXPECT_EQ(run.FPathXsd, D("esquemas/CURITIBA"));
    EXPECT_EQ(run.FPathScript, D("scripts/CURITIBA"));
    // The check is fatal because the next line builds an iterator range of that length. The extra
    // one stands for at least the Metodo line after the first part.
    ASSERT_GE(run.FParams.size(), c.FFirstPart.size() + 1);
    // Only the leading lines are compared here; the delimiter, folder and city lines between them
    // and Metodo are checked in ParameterBlockLineByLine.
    EXPECT_EQ(std::vector<std::string>(run.FParams.begin(), run.FParams.begin() + c.FFirstPart.size()), c.FFirstPart);
    EXPECT_EQ(run.FParams.back(), std::string("Metodo=") + c.FMetodo);
    EXPECT_TRUE(run.FConverterWasCurrent);
    // The driver lets go of its converter when the call ends, so a pointer taken from Converter()
    // during a run must not be kept.
    EXPECT_EQ(FDriver.Converter(), nullptr);
  }
}

TEST_F(VarnelTest, ParameterBlockLineByLine) {
  FDriver.SetCidade("curitiba");  // passed on as the host wrote it
  FDriver.ConverterEnvioNFSe("tx2", "A=1");
  // The default line delimiter is itself a line break, so its value splits the entry in two:
  // "DelimitadorDaLinha=" and then an empty line. That makes seven lines.
  const std::vector<std::string> withDefaults = {
      "A=1", "DelimitadorDaLinha=", "", "DelimitadorDoCampo=;", "DiretorioEsquemas=" + P("esquemas"),
      "Cidade=curitiba", "Metodo=Envio"};
  EXPECT_EQ(LastRun().FParams, withDefaults);

  FDriver.SetDelimitadorDaLinha("|");
  FDriver.SetDelimitadorDoCampo("#");
  // The block carries the expanded folder: from cwd, "../esquemas/." becomes the absolute path of
  // esquemas with no trailing delimiter.
  FDriver.SetDiretorioEsquemas("../esquemas/.");  // relative to the current directory
  FDriver.ConverterRetCancelarNFSe("<r/>", "Status");
  // With "|" as line delimiter the entry stays on one line, so the block has six lines and what
  // follows moves up by one. Code that reads the block has to go by the names and not by position.
  const std::vector<std::string> withOwn = {
      "ListaCampos=Status", "DelimitadorDaLinha=|", "DelimitadorDoCampo=#", "DiretorioEsquemas=" + P("esquemas"),
      "Cidade=curitiba", "Metodo=Cancelar"};
  EXPECT_EQ(LastRun().FParams, withOwn);
}

TEST_F(VarnelTest, SchemaFolderAndMappingFileResolveIndependently) {
  // CANOAS (provider ABACO): schemas in the city folder, mapping files only in
  // the provider folder, scripts only in the provider folder.
  FDriver.SetCidade("CANOAS");
  // A schema alone is enough to make the city folder the schema path. It holds no mapping file, so
  // the mapping search moves on to ABACO while FPathXsd stays at CANOAS.
  File("esquemas/CANOAS/servico.xsd");
  File("esquemas/ABACO/MappingConverter.txt");
  Dir("scripts/ABACO");
  FDriver.ConverterRetEnvioNFSe("<r/>", "");
  EXPECT_EQ(LastRun().FPathXsd, D("esquemas/CANOAS"));
  EXPECT_EQ(LastRun().FMapping, P("esquemas/ABACO/MappingConverter.txt"));
  EXPECT_EQ(LastRun().FPathScript, D("scripts/ABACO"));

  // A mapping file in the current directory wins for every city.
  File("cwd/MappingConverter.txt");
  FDriver.ConverterRetEnvioNFSe("<r/>", "");
  EXPECT_EQ(LastRun().FMapping, P("cwd/MappingConverter.txt"));
  // CURITIBA has its own MappingConverter.txt from SetUp, which shows that the current directory
  // comes before a city folder that does hold the file.
  FDriver.SetCidade("CURITIBA");
  FDriver.ConverterRetEnvioNFSe("<r/>", "");
  EXPECT_EQ(LastRun().FMapping, P("cwd/MappingConverter.txt"));
}

struct TSyncCase {
  const char* FName;
  std::vector<std::string> FFiles;  // below scripts/
  const char* FLoad;
  const char* FOutput;
};

TEST_F(VarnelTest, SynchronousAnswerFallsBackPerScript) {
  const std::vector<TSyncCase> cases = {
      {"both sources in the city folder",
       {"CURITIBA/LoadRetEnvioSincrono.txt", "CURITIBA/OutputRetEnvioSincrono.txt"}, "LoadRetEnvioSincrono",
       "OutputRetEnvioSincrono"},
      {"only the Load source", {"CURITIBA/LoadRetEnvioSincrono.txt"}, "LoadRetEnvioSincrono", "OutputRetEnvio"},
      {"only the Output source", {"CURITIBA/OutputRetEnvioSincrono.txt"}, "LoadRetEnvio", "OutputRetEnvioSincrono"},
      {"neither", {}, "LoadRetEnvio", "OutputRetEnvio"},
      {"compiled forms do not count",
       {"CURITIBA/LoadRetEnvioSincrono.bin", "CURITIBA/OutputRetEnvioSincrono.bin"}, "LoadRetEnvio",
       "OutputRetEnvio"},
      {"names in other letter case", {"CURITIBA/loadretenviosincrono.TXT", "CURITIBA/OUTPUTRETENVIOSINCRONO.txt"},
       "LoadRetEnvioSincrono", "OutputRetEnvioSincrono"},
  };
  for (const TSyncCase& c : cases) {
    SCOPED_TRACE(c.FName);
    std::filesystem::remove_all(FRoot / "scripts");
    // The script folder has to exist even in the case without files: with neither a city nor a
    // provider folder the conversion ends in an error before the executor is reached.
    Dir("scripts/CURITIBA");
    for (const auto& f : c.FFiles) File("scripts/" + f);
    FDriver.ConverterRetEnvioSincronoNFSe("<r/>", "");
    // Load and Output are decided separately, so a synchronous Load can run with the ordinary
    // Output. The name handed over has the driver's fixed spelling, even when the file on disk is
    // written in other letter case.
    EXPECT_EQ(LastRun().FLoad, c.FLoad);
    EXPECT_EQ(LastRun().FOutput, c.FOutput);
  }
}

TEST_F(VarnelTest, SynchronousAnswerLooksInTheProviderFolderWhenTheCityHasNone) {
  // CONTAGEM has provider GovBr; only the provider folder (other case) exists.
  FDriver.SetCidade("CONTAGEM");
  // The mapping file lies in the root because neither CONTAGEM nor the empty GOVBR folder holds
  // one; without it the call would fail before reaching the scripts.
  File("esquemas/MappingConverter.txt");
  Dir("esquemas/GOVBR");
  File("scripts/GOVBR/LoadRetEnvioSincrono.txt");
  FDriver.ConverterRetEnvioSincronoNFSe("<r/>", "");
  EXPECT_EQ(LastRun().FLoad, "LoadRetEnvioSincrono");
  EXPECT_EQ(LastRun().FOutput, "OutputRetEnvio");
  // The path takes the spelling found on disk, GOVBR, although the city table stores GovBr.
  EXPECT_EQ(LastRun().FPathScript, D("scripts/GOVBR"));
}

struct TCustomCase {
  const char* FXml;
  const char* FLoad;
  const char* FOutput;
  const char* FMessage;
};

// The first case breaks all three arguments and is reported as a missing Load; the third breaks
// the XML and the Output and is reported as a missing Output. The XML comes next. Arguments made
// of blanks, tabs or line breaks count as missing, and script names may not hold a path or a
// drive.
TEST_F(VarnelTest, CustomScriptArgumentsAreCheckedInOrder) {
  const std::vector<TCustomCase> cases = {
      {"", " ", "", "Script de Load não informado!"},
      {"<x/>", "\t\r\n", "O", "Script de Load não informado!"},
      {"", "L", "", "Script de Output não informado!"},
      {" \r\n", "L", "O", "XML não informado!"},
      {"<x/>", "../LoadEnvio", "O", "Nome de script inválido: \"../LoadEnvio\""},
      {"<x/>", "L", "sub/Output", "Nome de script inválido: \"sub/Output\""},
      {"<x/>", "L", "..\\Output", "Nome de script inválido: \"..\\Output\""},
      {"<x/>", "C:Load", "O", "Nome de script inválido: \"C:Load\""},
  };
  int logged = 0;
  for (const TCustomCase& c : cases) {
    SCOPED_TRACE(c.FMessage);
    try {
      FDriver.ConverterScriptPersonalizado(c.FXml, c.FLoad, c.FOutput);
      ADD_FAILURE() << "nothing raised";
    } catch (const EkvoNFSeExecScript& e) {
      EXPECT_EQ(e.Message(), c.FMessage);
    }
    // A refused call adds exactly one line to the log, so the expected total grows by one with
    // every case.
    EXPECT_EQ(LogLineCount(), ++logged);
  }
  // The checks come before any script work: no run was recorded and no converter was left behind.
  EXPECT_TRUE(FRuns.empty());
  EXPECT_EQ(FDriver.Converter(), nullptr);
}

// The text "&amp;amp;" becomes "&amp;", with letter case respected. In "&amp;amp;amp;" the first
// nine characters are replaced and the pass goes on behind them with "amp;", giving "&amp;amp;".
// The new text is not scanned again, so one level of escaping is removed and no more.
TEST_F(VarnelTest, DoubledAmpersandEntitiesAreRepairedOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a &amp;amp;lt; b", "a &amp;lt; b"},
      {"a &AMP;amp;lt; b", "a &AMP;amp;lt; b"},
      {"&Amp;amp;", "&Amp;amp;"},
      {"&amp;amp;amp;", "&amp;amp;"},  // one left-to-right pass
      {"&amp;amp;&amp;amp;", "&amp;&amp;"},
      {"&amp;", "&amp;"},
  };
  for (const auto& [output, expected] : cases) {
    SCOPED_TRACE(output);
    // The output is copied into the lambda under a new name: C++17 does not let a lambda capture a
    // structured binding directly, and the copy does not depend on the loop variable.
    FBehaviour = [out = output](TkvoConverter& c) { c.SetOutput(out); };
    EXPECT_EQ(FDriver.ConverterRetEnvioNFSe("<r/>", ""), expected);
  }
}

TEST_F(VarnelTest, ProgressReachesTheHostWithCityAndOperation) {
  std::vector<std::string> received;
  FDriver.SetOnProgress([&](const std::string& m) { received.push_back(m); });
  FBehaviour = [](TkvoConverter& c) {
    c.Progress("lendo");
    c.SetOutput("ok");
  };
  FDriver.ConverterEnvioNFSe("tx2", "");
  // The host receives the converter's text behind a prefix made of the city and the operation's
  // Metodo.
  EXPECT_EQ(received, std::vector<std::string>{"[CURITIBA - Envio] lendo"});

  // Removing the callback must leave progress messages harmless: the script still reports "lendo",
  // nothing is thrown, and the received list stays at one entry.
  FDriver.SetOnProgress(nullptr);
  EXPECT_NO_THROW(FDriver.ConverterEnvioNFSe("tx2", ""));
  EXPECT_EQ(received.size(), 1u);
}

// A conversion started from the progress callback runs with its own
// converter; when it returns (or fails) the outer converter is current again,
// which the dataset hook relies on.
TEST_F(VarnelTest, AConversionFromTheProgressCallbackGivesTheOuterConverterBack) {
  int nested = 0;
  FDriver.SetOnProgress([&](const std::string&) {
    // Only the first message starts nested conversions, so a progress message from an inner run
    // could not start further ones without end.
    if (nested++ > 0) return;
    EXPECT_EQ(FDriver.ConverterRetEnvioNFSe("<r/>", ""), "interna");
    // The second nested call fails on purpose, to show that the outer converter comes back after
    // an exception as well as after a normal return.
    EXPECT_THROW(FDriver.ConverterRetEnvioNFSe("<falha/>", ""), rtl::Exception);
  });
  std::vector<bool> current;
  FBehaviour = [&](TkvoConverter& c) {
    // One behaviour serves all three runs and tells them apart by their input: "<falha/>" throws,
    // "<r/>" is the inner success, and the remaining "tx2" is the outer conversion.
    if (c.Input() == "<falha/>") throw rtl::Exception("falhou");
    if (c.Input() == "<r/>") {
      c.SetOutput("interna");
      return;
    }
    c.Progress("lendo");
    // Progress returns only after both nested calls have ended, so this looks at the state they
    // left behind.
    current.push_back(FDriver.Converter() == &c);
    c.SetOutput("externa");
  };
  EXPECT_EQ(FDriver.ConverterEnvioNFSe("tx2", ""), "externa");
  // A single entry shows that the outer part ran once and found its own converter current.
  EXPECT_EQ(current, std::vector<bool>{true});
  EXPECT_EQ(FDriver.Converter(), nullptr);
}

TEST_F(VarnelTest, AFailedCallLeavesTheDriverReady) {
  // A script error travels unchanged.
  FBehaviour = [](TkvoConverter&) { throw rtl::Exception("Erro durante a execução do script."); };
  try {
    FDriver.ConverterEnvioNFSe("tx2", "");
    ADD_FAILURE() << "nothing raised";
  } catch (const rtl::Exception& e) {
    // The plain class name shows that the driver did not wrap the script's error in an exception
    // class of its own.
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Erro durante a execução do script.");
  }
  EXPECT_EQ(FDriver.Converter(), nullptr);

  // A missing mapping file fails before any script runs, naming the bare file.
  std::filesystem::remove(P("esquemas/CURITIBA/MappingConverter.txt"));
  // The failed call above left its record, which has to go before the list can prove that no
  // script ran for this one.
  FRuns.clear();
  try {
    FDriver.ConverterRetConsultarNFSe("<r/>", "");
    ADD_FAILURE() << "nothing raised";
  } catch (const EkvoNFSeFileNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Arquivo não encontrado: \"MappingConverter.txt\"");
  }
  EXPECT_TRUE(FRuns.empty());
  EXPECT_EQ(FDriver.Converter(), nullptr);

  // A provider folder that does not exist is the converter's error.
  FDriver.SetCidade("LONDRINA");  // provider Londrina, no folders at all
  // With a mapping file in the root the mapping search succeeds, so the missing script folder is
  // what stops the call.
  File("esquemas/MappingConverter.txt");
  try {
    FDriver.ConverterRetEnvioNFSe("<r/>", "");
    ADD_FAILURE() << "nothing raised";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Diretório dos scripts inválido ou inexistente");
  }

  // The next good call runs with a new converter and the same properties.
  FDriver.SetCidade("CURITIBA");
  // An empty behaviour brings back the default output, replacing the one that throws.
  FBehaviour = nullptr;
  EXPECT_EQ(FDriver.ConverterEnvioNFSe("tx2", ""), "saida");
  EXPECT_EQ(LastRun().FPathScript, D("scripts/CURITIBA"));
  EXPECT_EQ(FDriver.DiretorioEsquemas(), P("esquemas"));
}

TEST(VarnelFieldNames, NamesOf32CharactersOrMoreAreCutTo30) {
  const std::string n31(31, 'a');
  const std::string n32 = std::string(30, 'b') + "cd";
  // The limit counts characters, not bytes: 29 plus 4 makes 33, and the cut at 30 keeps the "ç"
  // whole. Cutting at 30 bytes of UTF-8 would split that letter in the middle.
  const std::string accented = std::string(29, 'x') + "çãoé";  // 33 characters, more bytes
  EXPECT_EQ(TkvoVarnel::CortarNomeDeCampo(n31), n31);
  // 32 characters are cut to 30, not to 31, so there is a gap: a name of 31 stays longer than one
  // that has been cut.
  EXPECT_EQ(TkvoVarnel::CortarNomeDeCampo(n32), std::string(30, 'b'));
  EXPECT_EQ(TkvoVarnel::CortarNomeDeCampo(accented), std::string(29, 'x') + "ç");
}

TEST(VarnelFieldNames, LongFieldNamesOfADatasetAreCutAndTheIndexFollows) {
  db::TClientDataSet ds;
  const std::string longo = std::string(30, 'c') + "XYZ";     // 33: cut
  const std::string limite = std::string(31, 'd');             // 31: kept
  const std::string outro = std::string(30, 'e') + "ABCDEFGH";  // 38: cut, not indexed
  for (const std::string& n : {longo, limite, outro}) {
    auto* f = new db::TStringField(&ds);
    f->SetFieldName(n);
    f->SetSize(10);
    f->SetDataSet(&ds);
  }
  // The index names the field by its long text, so the cut has to change this list too, or it
  // would point to a field that no longer exists under that name.
  ds.SetIndexFieldNames(longo);
  TkvoVarnel::CortarNomesDeCampos(ds);
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.Fields().Fields(0)->FieldName(), std::string(30, 'c'));
  // The component name takes the cut text along with the field name.
  EXPECT_EQ(ds.Fields().Fields(0)->Name(), std::string(30, 'c'));
  EXPECT_EQ(ds.Fields().Fields(1)->FieldName(), limite);
  EXPECT_EQ(ds.Fields().Fields(2)->FieldName(), std::string(30, 'e'));
  EXPECT_EQ(ds.IndexFieldNames(), std::string(30, 'c'));
  EXPECT_NE(ds.FindField(std::string(30, 'c')), nullptr);
  ds.CreateDataSet();  // the table builds on the new names
  EXPECT_TRUE(ds.Active());
}

// A mapped name of 32 characters or more, cut by the creation hook, is still
// found by its full text: by the TX2 reader and by a handler's Campo and
// CampoExiste. Names of 31 characters are not cut and are found as they are.
class VarnelLongNames : public testing::TempTreeTest {};

TEST_F(VarnelLongNames, CutNamesAreFoundByTheirFullText) {
  const std::string longo = "CampoComNomeMuitoLongoDeTrintaETres";  // 35 characters
  const std::string limite(31, 'L');
  File("main.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="Rps"><xs:complexType><xs:sequence>
  <xs:element name="A" type="xs:string"/><xs:element name="B" type="xs:string"/>
</xs:sequence></xs:complexType></xs:element></xs:schema>)");
  File("Mapping.txt", "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Rps\r\n[comandos]\r\nRps.Insert=INCLUIR\r\n"
                      "Rps.Post=SALVAR\r\n[Rps]\r\n" + longo + "=Rps/A\r\n" + limite + "=Rps/B\r\n");
  // The last argument leaves the datasets unbuilt, which gives time to install the hook. Fields
  // created before it was set would keep their long names.
  TkvoXSDDataset tree(nullptr, P("Mapping.txt"), "XML", false);
  tree.SetOnBeforeCreateNewDataSet([](TKvoXSDClientDataSet* d) { TkvoVarnel::CortarNomesDeCampos(*d); });
  // The input uses the full names from the mapping file, so the reader has to find the cut field
  // by itself.
  tree.LoadFromTx2Content("INCLUIR\n" + longo + "=valor longo\n" + limite + "=valor 31\nSALVAR\n");
  TKvoXSDClientDataSet* rps = tree.GetDataSetByName("Rps");
  ASSERT_NE(rps, nullptr);
  // A direct lookup on the dataset knows the stored name only; finding a field by its full text is
  // the work of the reader and the handler.
  EXPECT_EQ(rps->FindField(longo), nullptr) << "the hook cut the name";
  struct Case {
    std::string name, value;
  };
  // The first two entries reach the same field, once by its 35 characters and once by the 30 that
  // were kept.
  const Case cases[] = {{longo, "valor longo"}, {longo.substr(0, 30), "valor longo"}, {limite, "valor 31"}};
  TkvoXsdClientDatasetHandler* h = tree.DataSetByName("Rps");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(h->CampoExiste(c.name));
    EXPECT_EQ(h->Campo(c.name)->AsString(), c.value);
  }
  EXPECT_FALSE(h->CampoExiste("X" + longo));
  // This name has 32 characters and would be cut to thirty times "L", while the field is called
  // thirty-one times "L". The lookup must not take the one for the other.
  EXPECT_THROW(h->Campo(std::string(31, 'L') + "Z"), rtl::Exception);
}

}  // namespace
}  // namespace kvo
