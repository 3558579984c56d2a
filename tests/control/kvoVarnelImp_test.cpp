// The control as a host uses it, with the converter's scripts replaced by the
// script executor seam: properties, post-processing per method, typed
// methods, progress relay and the error guard.
#include "control/kvoVarnelImp.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "driver/TempTree.h"
#include "platform/rtl/Exception.h"
#include "script/kvoConverter.h"
#include "support/kvoNFSeException.h"

namespace kvo {
namespace {

// Each test gets a temporary folder tree with the mapping files of one city and a control pointed
// at it. The executor installed here stands in for the scripts: it records what the control passed
// on and answers with FSaida, so a test sets the output, calls a method and then reads the
// recorded members.
class VarnelXTest : public testing::TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    for (const char* m : {"Mapping.txt", "MappingConverter.txt"}) File(std::string("esquemas/CURITIBA/") + m);
    Dir("scripts/CURITIBA");
    FControl.SetDiretorioEsquemas(P("esquemas"));
    FControl.SetDiretorioScripts(P("scripts"));
    FControl.SetCidade("CURITIBA");
    // The executor is shared by all converters, not tied to FControl, so the previous one is kept
    // for TearDown to put back.
    FPrevious = TkvoConverter::SetScriptExecutor(
        [this](TkvoConverter& aConverter, const std::string& aLoad, const std::string& aOutput) {
          FLoad = aLoad;
          FOutput = aOutput;
          FInput = aConverter.Input();
          // Strings(0) is read only when there is a parameter; the tests expect the field list in
          // that first line.
          FListaCampos = aConverter.Params().Count() > 0 ? aConverter.Params().Strings(0) : "";
          aConverter.SetOutput(FSaida);
          // Runs after the output is set, so a test's hook can report progress or replace the
          // output. An empty function is skipped.
          if (FBehaviour) FBehaviour(aConverter);
        });
  }
  void TearDown() override {
    // The installed lambda holds this fixture's address and must be gone before the fixture is
    // destroyed, or a later conversion would write to freed memory.
    TkvoConverter::SetScriptExecutor(FPrevious);
    TempTreeTest::TearDown();
  }

  TkvoVarnelX FControl;
  std::string FSaida = "saida";  // what the Output script leaves
  std::function<void(TkvoConverter&)> FBehaviour;
  std::string FLoad, FOutput, FInput, FListaCampos;
  TkvoConverter::TScriptExecutor FPrevious;
};

// A new control is used because SetUp has already written to FControl. The values are kept as
// given: the city stays in lower case, and the folders "e" and "s" are accepted without being
// looked for.
TEST_F(VarnelXTest, PropertiesStartAtTheDriversDefaultsAndKeepWhatTheHostWrote) {
  TkvoVarnelX fresh;
  EXPECT_EQ(fresh.DelimitadorDaLinha(), "\r\n");
  EXPECT_EQ(fresh.DelimitadorDoCampo(), ";");
  EXPECT_EQ(fresh.Cidade(), "");
  EXPECT_EQ(fresh.DiretorioEsquemas(), "");
  EXPECT_EQ(fresh.DiretorioScripts(), "");
  fresh.SetCidade("curitiba");
  fresh.SetDelimitadorDoCampo("|");
  fresh.SetDelimitadorDaLinha("#");
  fresh.SetDiretorioEsquemas("e");
  fresh.SetDiretorioScripts("s");
  EXPECT_EQ(fresh.Cidade(), "curitiba");
  EXPECT_EQ(fresh.DelimitadorDoCampo(), "|");
  EXPECT_EQ(fresh.DelimitadorDaLinha(), "#");
  EXPECT_EQ(fresh.DiretorioEsquemas(), "e");
  EXPECT_EQ(fresh.DiretorioScripts(), "s");
}

TEST_F(VarnelXTest, EachTextMethodPostProcessesAsItsOperationWants) {
  // Both markers plus one in lower case, so that a single output tells the kinds of
  // post-processing apart and shows that matching is case-sensitive.
  FSaida = "A<!--CHR59-->B<!--CRLF-->C<!--chr59-->";
  using M = std::string (TkvoVarnelX::*)(const std::string&, const std::string&);
  // Three outcomes are expected: most methods return the output unchanged, RetConsultar turns
  // CHR59 into ";" but keeps CRLF, and RetSincrono turns CHR59 into ";" and removes CRLF, so "B"
  // and "C" meet.
  struct {
    const char* FNome;
    M FMetodo;
    const char* FLoad;
    const char* FEsperado;
  } const casos[] = {
      {"Envio", &TkvoVarnelX::ConverterEnvioNFSe, "LoadEnvio", "A<!--CHR59-->B<!--CRLF-->C<!--chr59-->"},
      {"RetEnvio", &TkvoVarnelX::ConverterRetEnvioNFSe, "LoadRetEnvio", "A<!--CHR59-->B<!--CRLF-->C<!--chr59-->"},
      {"RetConsultar", &TkvoVarnelX::ConverterRetConsultarNFSe, "LoadRetConsNFSe", "A;B<!--CRLF-->C<!--chr59-->"},
      {"RetLote", &TkvoVarnelX::ConverterRetConsultarLoteNFSe, "LoadRetConsLote",
       "A<!--CHR59-->B<!--CRLF-->C<!--chr59-->"},
      {"RetCancelar", &TkvoVarnelX::ConverterRetCancelarNFSe, "LoadRetCancela",
       "A<!--CHR59-->B<!--CRLF-->C<!--chr59-->"},
      {"RetRps", &TkvoVarnelX::ConverterRetConsultarNFSePorRPS, "LoadRetConsNFSePorRPS",
       "A<!--CHR59-->B<!--CRLF-->C<!--chr59-->"},
      {"RetSincrono", &TkvoVarnelX::ConverterRetEnvioSincronoNFSe, "LoadRetEnvio", "A;BC<!--chr59-->"},
  };
  for (const auto& c : casos) {
    // The parentheses around the member pointer expression are required, since a call binds
    // tighter than ".*".
    EXPECT_EQ((FControl.*c.FMetodo)("<xml/>", "Status,Motivo"), c.FEsperado) << c.FNome;
    EXPECT_EQ(FLoad, c.FLoad) << c.FNome;
    EXPECT_EQ(FInput, "<xml/>") << c.FNome;
  }
  // A field list given by the host reaches the scripts unchanged.
  FControl.ConverterRetCancelarNFSe("<x/>", " ");
  // A single blank is not taken for an empty list, so no default replaces it.
  EXPECT_EQ(FListaCampos, "ListaCampos= ");
}

TEST_F(VarnelXTest, TypedMethodsProtectLayoutLineBreaksWhereTheyShouldAndUseTheDefaultFieldList) {
  // The breaks after "<a>", "</b>" and "</c>" lie between tags and become one marker each, the
  // "\n\r" pair included. The ones in "x\ny" and in "<c>\r</c>" are values and stay.
  const std::string xml = "<a>\r\n<b>x\ny</b>\n\r<c>\r</c>\n</a>";
  const std::string protegido = "<a><!--CRLF--><b>x\ny</b><!--CRLF--><c>\r</c><!--CRLF--></a>";
  // This is the order in which the result reads the record, with DataAutorizacao ninth, so a
  // change to either side must be matched in the other.
  const std::string completa =
      "ListaCampos=Status,Motivo,Cnpj,InscMunicipal,SerieRps,NumeroRps,NumeroNFSe,DataEmissaoNFSe,"
      "DataAutorizacao,CodVerificacao,Situacao,DataCancelamento,ChaveCancelamento,Xml,Tipo";
  // The typed methods parse the output, so it must start with a permitted status; the fixture's
  // default "saida" would raise.
  FSaida = "SUCESSO;ok";
  struct {
    const char* FNome;
    std::function<void()> FChamada;
    const char* FLoad;
    // False for the two methods whose field list has no Xml: they hand the document to the scripts
    // as it came.
    bool FProtege;
    std::string FLista;
  } const casos[] = {
      {"RetEnvio", [&] { FControl.ConverterRetEnvioNFSeTipo(xml); }, "LoadRetEnvio", false,
       "ListaCampos=Status,Motivo,NumeroProtocolo"},
      {"Consultar", [&] { FControl.ConverterRetConsultarNFSeTipo(xml); }, "LoadRetConsNFSe", true, completa},
      {"Lote", [&] { FControl.ConverterRetConsultarLoteNFSeTipo(xml); }, "LoadRetConsLote", true, completa},
      {"Cancelar", [&] { FControl.ConverterRetCancelarNFSeTipo(xml); }, "LoadRetCancela", false,
       "ListaCampos=Status,Motivo,DataCancelamento"},
      {"Rps", [&] { FControl.ConverterRetConsultarNFSePorRpsTipo(xml); }, "LoadRetConsNFSePorRPS", true, completa},
      {"Sincrono", [&] { FControl.ConverterRetEnvioSincronoNFSeTipo(xml); }, "LoadRetEnvio", true, completa},
  };
  for (const auto& c : casos) {
    c.FChamada();
    EXPECT_EQ(FLoad, c.FLoad) << c.FNome;
    EXPECT_EQ(FInput, c.FProtege ? protegido : xml) << c.FNome;
    EXPECT_EQ(FListaCampos, c.FLista) << c.FNome;
  }
}

// Only the blank runs that lay the document out become markers: a line break
// inside a value (which the reader would lose with a comment in its place)
// stays.
TEST(ProtegerQuebrasEntreElementos, LayoutOnly) {
  // Only the break itself is replaced: in "\r\n  <b>" the two blanks of indentation stay after the
  // marker. A CDATA section counts as text, so the break following it is kept, while one after a
  // comment is layout.
  const struct {
    const char* FXml;
    const char* FEsperado;
  } casos[] = {
      {"<?xml version=\"1.0\"?>\r\n<a>\r\n  <b>x</b>\r\n</a>\r\n",
       "<?xml version=\"1.0\"?><!--CRLF--><a><!--CRLF-->  <b>x</b><!--CRLF--></a><!--CRLF-->"},
      {"<m>já utilizado\r\nem outra</m>", "<m>já utilizado\r\nem outra</m>"},
      {"<m>\r\n</m>", "<m>\r\n</m>"},                       // the whole value of an element
      {"<m>a\n<b/>\n</m>", "<m>a\n<b/><!--CRLF--></m>"},     // text before a tag is a value
      {"<a x=\"1>2\">\n<b/></a>", "<a x=\"1>2\"><!--CRLF--><b/></a>"},  // '>' inside an attribute
      {"<a><![CDATA[<x>\n</x>]]>\n</a>", "<a><![CDATA[<x>\n</x>]]>\n</a>"},
      {"<a><!-- c\n -->\n<b/></a>", "<a><!-- c\n --><!--CRLF--><b/></a>"},
      {"&lt;a&gt;\n&lt;b/&gt;", "&lt;a&gt;\n&lt;b/&gt;"},       // an escaped answer is text
  };
  for (const auto& c : casos) {
    EXPECT_EQ(TkvoVarnelX::ProtegerQuebrasEntreElementos(c.FXml), c.FEsperado) << c.FXml;
  }
}

TEST_F(VarnelXTest, TypedResultsAreReadWithTheControlsFieldDelimiter) {
  FControl.SetDelimitadorDoCampo("|");
  FSaida = "SUCESSO|aceito|123";
  auto envio = FControl.ConverterRetEnvioNFSeTipo("<r/>");
  // Stops the test on a null result before it is dereferenced below.
  ASSERT_TRUE(envio);
  EXPECT_EQ(envio->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(envio->Motivo(), "aceito");
  EXPECT_EQ(envio->NumeroProtocolo(), "123");

  FSaida = "ERRO|cancelamento negado|";
  auto cancela = FControl.ConverterRetCancelarNFSeTipo("<r/>");
  EXPECT_EQ(cancela->Status(), kvoStatusProcess::ERRO);
  EXPECT_EQ(cancela->Motivo(), "cancelamento negado");

  // Two records, the Xml field with the protected line break and semicolon
  // the typed method's markers come back in.
  FControl.SetDelimitadorDoCampo(";");
  // Xml is field 14 of each record. The marker keeps its line break from ending the first record
  // early, and the break after the second record adds no third one.
  FSaida =
      "SUCESSO;;1;2;A;10;100;d;a;cv;s;dc;cc;<x><!--CRLF-->y<!--CHR59--></x>;t\r\n"
      "SUCESSO;;1;2;A;11;101;d;a;cv;s;dc;cc;<z/>;t\r\n";
  auto lote = FControl.ConverterRetConsultarLoteNFSeTipo("<r/>");
  ASSERT_EQ(lote->ListaDeNFes()->Count(), 2);
  auto item = lote->ListaDeNFes()->Item(0);
  EXPECT_EQ(item->NumeroRps(), "10");
  EXPECT_EQ(item->Xml(), "<x>\r\ny;</x>");
  EXPECT_EQ(lote->ListaDeNFes()->Item(1)->NumeroNFSe(), "101");

  FSaida = "EMPROCESSAMENTO;aguarde";
  auto sincrono = FControl.ConverterRetEnvioSincronoNFSeTipo("<r/>");
  EXPECT_EQ(sincrono->Status(), kvoStatusProcess::EMPROCESSAMENTO);
  EXPECT_EQ(sincrono->Motivo(), "aguarde");
  EXPECT_EQ(sincrono->ListaDeNFes()->Count(), 0);
}

// Keeps the messages in order of arrival, so a test can check their text, sequence and number.
struct TSink : IkvoVarnelXEvents {
  std::vector<std::string> FMensagens;
  void OnProgress(const std::string& aProgressMessage) override { FMensagens.push_back(aProgressMessage); }
};

TEST_F(VarnelXTest, ProgressReachesAConnectedSinkAndIsDroppedWithoutOne) {
  FBehaviour = [](TkvoConverter& aConverter) {
    aConverter.Progress("lendo");
    aConverter.Progress("pronto");
  };
  // The hook reports progress here too, so this call shows that messages without a receiver are
  // dropped and the result still comes back.
  EXPECT_EQ(FControl.ConverterRetConsultarNFSe("<r/>", ""), "saida");  // no sink: nothing breaks

  TSink sink;
  FControl.SetEvents(&sink);
  FControl.ConverterRetConsultarNFSe("<r/>", "");
  // The control puts the city and the operation in front of the script's text: "lendo" arrives as
  // "[CURITIBA - ConsultarNFSe] lendo".
  EXPECT_EQ(sink.FMensagens, (std::vector<std::string>{"[CURITIBA - ConsultarNFSe] lendo",
                                                       "[CURITIBA - ConsultarNFSe] pronto"}));
  // The control was given the sink's address. The sink is local and dies before the fixture's
  // FControl, so it is disconnected here.
  FControl.SetEvents(nullptr);
  FControl.ConverterRetConsultarNFSe("<r/>", "");
  EXPECT_EQ(sink.FMensagens.size(), 2u);
}

TEST_F(VarnelXTest, FamilyErrorsReachTheHostAsEkvoExceptionWithTheSameMessage) {
  FControl.SetCidade("SAOPAULO");  // no mapping file anywhere for it
  // Taken before the call because the check below counts only the lines this error adds.
  const int linhas = LogLineCount();
  try {
    FControl.ConverterRetConsultarLoteNFSeTipo("<r/>");
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    // The handler takes the base class, so the name is compared to show which type the host
    // receives.
    EXPECT_STREQ(e.ClassName(), "EkvoException");
    // The driver's message, then the folders searched and the city's provider.
    EXPECT_EQ(e.Message().rfind("Arquivo não encontrado: \"MappingConverter.txt\"\r\nProcurado em: ", 0), 0u) << e.Message();
    // Looked for inside the message and not compared as a whole, since the folders listed before
    // it belong to a temporary tree and can differ between runs.
    EXPECT_NE(e.Message().find("\r\nA cidade \"SAOPAULO\" é do provedor \"SAOPAULO\" na tabela de cidades, e não há pasta"),
              std::string::npos)
        << e.Message();
  }
  // The driver's error logged its line; the control's copy adds none.
  EXPECT_EQ(LogLineCount(), linhas + 1);
  // A failed call leaves the control's properties as the host set them.
  EXPECT_EQ(FControl.Cidade(), "SAOPAULO");

  try {
    // A script name made of blanks counts as missing. The city still has no mapping here, yet the
    // script is what gets reported.
    FControl.ConverterScriptPersonal("", " ", "");
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EkvoException");
    EXPECT_EQ(e.Message(), "Script de Load não informado!");
  }
}

TEST_F(VarnelXTest, OtherErrorsPassUnchanged) {
  // The first case fails before the script runs and the second when its output is read; neither
  // error may be converted into EkvoException.
  struct {
    const char* FNome;
    std::function<void()> FPreparo;
    const char* FMensagem;
  } const casos[] = {
      {"converter", [&] { FControl.SetDiretorioScripts(P("nenhum")); },
       "Diretório dos scripts inválido ou inexistente"},
      {"status", [&] { FSaida = "OK;x"; },
       "Status OK não é permitido. Utilize [SUCESSO, EMPROCESSAMENTO ou ERRO.]"},
  };
  for (const auto& c : casos) {
    c.FPreparo();
    try {
      FControl.ConverterRetEnvioNFSeTipo("<r/>");
      ADD_FAILURE() << c.FNome << ": no error";
    } catch (const EkvoException& e) {
      ADD_FAILURE() << c.FNome << ": became " << e.ClassName();
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.FMensagem) << c.FNome;
    }
    // Undoes the first case's preparation; with the folder still wrong, the status case would fail
    // on the folder instead.
    FControl.SetDiretorioScripts(P("scripts"));
  }
}

TEST_F(VarnelXTest, ConverterScriptPersonalRunsTheHostsScripts) {
  // One level of escaping is removed, once: "&amp;amp;lt;" becomes "&amp;lt;" and is not decoded
  // further to "&lt;".
  FSaida = "resultado &amp;amp;lt;";
  EXPECT_EQ(FControl.ConverterScriptPersonal("<x/>", "MeuLoad", "MeuOutput"), "resultado &amp;lt;");
  EXPECT_EQ(FLoad, "MeuLoad");
  EXPECT_EQ(FOutput, "MeuOutput");
  EXPECT_EQ(FInput, "<x/>");
  // The host gives no field list to this method, so the control passes the fixed name Result.
  EXPECT_EQ(FListaCampos, "ListaCampos=Result");
}

}  // namespace
}  // namespace kvo
