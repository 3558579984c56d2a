// The C interface in-process, with the converter's scripts replaced by the
// script executor seam: texts in and out, typed results as handles, the
// batch list, progress with a user pointer, and errors kept per handle.
#include "varnelx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SmallStack.h"
#include "driver/TempTree.h"
#include "platform/pascal/PSScript.h"
#include "platform/rtl/Exception.h"
#include "script/kvoConverter.h"
#include "support/kvoNFSeException.h"

namespace kvo {
namespace {

// Takes over a text the library handed out.
std::string Toma(char* aTexto) {
  // Copies before freeing, since the text belongs to the library's allocator. The marker for a
  // null pointer keeps a missing text distinct from an empty one in comparisons.
  std::string s = aTexto ? aTexto : "<null>";
  vx_free(aTexto);
  return s;
}

// Gives a test one control set up for CURITIBA in a temporary tree, with the script run replaced
// by a lambda. That lambda records the load name and the input it was given, and answers with
// FSaida, so a test sees both sides of a conversion without a real script.
class CapiTest : public testing::TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    // A city without its mapping file fails before a script runs, as the SAOPAULO case further
    // down shows, so these must exist for the executor to be reached.
    File("esquemas/CURITIBA/MappingConverter.txt");
    File("esquemas/CURITIBA/Mapping.txt");
    Dir("scripts/CURITIBA");
    ASSERT_EQ(vx_control_new(&FControl), VX_OK);
    ASSERT_EQ(vx_control_set(FControl, VX_CIDADE, "CURITIBA"), VX_OK);
    ASSERT_EQ(vx_control_set(FControl, VX_DIRETORIO_ESQUEMAS, P("esquemas").c_str()), VX_OK);
    ASSERT_EQ(vx_control_set(FControl, VX_DIRETORIO_SCRIPTS, P("scripts").c_str()), VX_OK);
    // The executor is static to TkvoConverter and not tied to a control, so the former one is kept
    // for TearDown to put back.
    FPrevious = TkvoConverter::SetScriptExecutor(
        [this](TkvoConverter& aConverter, const std::string& aLoad, const std::string&) {
          FLoad = aLoad;
          FInput = aConverter.Input();
          // Reported on each run, whether or not a callback is connected; the progress test
          // expects this word behind a prefix of city and operation.
          aConverter.Progress("etapa");
          // FSaida is read through this at the time of the run, so a test may change it between
          // two calls.
          aConverter.SetOutput(FSaida);
        });
  }
  void TearDown() override {
    // Restored first, because the installed lambda points to this fixture, which is about to go
    // away.
    TkvoConverter::SetScriptExecutor(FPrevious);
    vx_control_free(FControl);
    TempTreeTest::TearDown();
  }

  vx_control* FControl = nullptr;
  std::string FSaida = "saida", FLoad, FInput;
  TkvoConverter::TScriptExecutor FPrevious;
};

TEST_F(CapiTest, PropertiesRoundTripUtf8AndStartAtTheDefaults) {
  vx_control* novo = nullptr;
  // Defaults need a fresh control: SetUp has already changed three properties of FControl.
  ASSERT_EQ(vx_control_new(&novo), VX_OK);
  char* texto = nullptr;
  const struct {
    vx_propriedade FProp;
    const char* FPadrao;
  } padroes[] = {{VX_CIDADE, ""}, {VX_DIRETORIO_ESQUEMAS, ""}, {VX_DIRETORIO_SCRIPTS, ""},
                 {VX_DELIMITADOR_DA_LINHA, "\r\n"}, {VX_DELIMITADOR_DO_CAMPO, ";"}};
  for (const auto& p : padroes) {
    ASSERT_EQ(vx_control_get(novo, p.FProp, &texto), VX_OK);
    EXPECT_EQ(Toma(texto), p.FPadrao) << p.FProp;
  }
  ASSERT_EQ(vx_control_set(novo, VX_CIDADE, "são josé"), VX_OK);
  ASSERT_EQ(vx_control_get(novo, VX_CIDADE, &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "são josé");
  // NULL is the empty text.
  ASSERT_EQ(vx_control_set(novo, VX_DELIMITADOR_DO_CAMPO, nullptr), VX_OK);
  ASSERT_EQ(vx_control_get(novo, VX_DELIMITADOR_DO_CAMPO, &texto), VX_OK);
  // The default was ";", so an empty text proves that the null was stored and not ignored.
  EXPECT_EQ(Toma(texto), "");
  vx_control_free(novo);
}

TEST_F(CapiTest, WrongArgumentsAreRefusedAndLeaveTheOutputAlone) {
  // Both outputs start as null, and the checks after the refused calls expect them still null, so
  // a refused call must not write to them.
  char* texto = nullptr;
  vx_resultado* res = nullptr;
  EXPECT_EQ(vx_control_get(nullptr, VX_CIDADE, &texto), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(vx_control_get(FControl, 9, &texto), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(vx_control_get(FControl, VX_CIDADE, nullptr), VX_ARGUMENTO_INVALIDO);
  // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the text is refused. The
  // old city has to survive, which the last lines of the test check.
  EXPECT_EQ(vx_control_set(FControl, VX_CIDADE, "\xC3("), VX_ARGUMENTO_INVALIDO);
  EXPECT_STRNE(vx_control_last_error(FControl), "");
  // 0xFF cannot occur anywhere in UTF-8; here it is the input text that is refused rather than a
  // property.
  EXPECT_EQ(vx_converter(FControl, VX_RET_LOTE, "\xFF", "", &texto), VX_ARGUMENTO_INVALIDO);
  // VX_ENVIO has a text output but no typed result, so asking for one counts as a wrong argument
  // and not as a failed conversion.
  EXPECT_EQ(vx_converter_tipo(FControl, VX_ENVIO, "<x/>", &res), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(texto, nullptr);
  EXPECT_EQ(res, nullptr);
  EXPECT_TRUE(FLoad.empty());  // nothing ran
  ASSERT_EQ(vx_control_get(FControl, VX_CIDADE, &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "CURITIBA");
  EXPECT_STREQ(vx_control_last_error(FControl), "");  // a success clears the message
}

TEST_F(CapiTest, RunLimitsAreSetReadAndCheckedAndCancelNeedsAHandle) {
  double segundos = 0;
  int64_t texto = 0, array = 0;
  ASSERT_EQ(vx_control_get_limits(FControl, &segundos, &texto, &array), VX_OK);
  EXPECT_EQ(segundos, 120);
  // 256 shifted left by 20 is 268,435,456, and the 16 of the next line becomes 16,777,216. The
  // shift is done in int64_t, the type of the outputs.
  EXPECT_EQ(texto, int64_t(256) << 20);
  EXPECT_EQ(array, int64_t(16) << 20);
  // 2.5 shows that fractions of a second are kept, and 0 that zero is an accepted limit, unlike
  // the negative values below.
  ASSERT_EQ(vx_control_set_limits(FControl, 2.5, 1000, 0), VX_OK);
  ASSERT_EQ(vx_control_get_limits(FControl, &segundos, &texto, &array), VX_OK);
  EXPECT_EQ(segundos, 2.5);
  EXPECT_EQ(texto, 1000);
  EXPECT_EQ(array, 0);
  EXPECT_EQ(vx_control_set_limits(FControl, -1, 1000, 0), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(vx_control_set_limits(FControl, 1, -5, 0), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(vx_control_set_limits(nullptr, 1, 1, 1), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(vx_control_cancel(nullptr), VX_ARGUMENTO_INVALIDO);
  // Nothing is running, and cancelling an idle control still succeeds.
  EXPECT_EQ(vx_control_cancel(FControl), VX_OK);
  {
    // The inner block destroys the program object before the caches are emptied, so the test
    // itself no longer holds the compiled script at that point.
    ps::TPSScript programa;  // a compiled script kept in the process's cache
    programa.UseProgramCache = true;
    programa.SetScript("begin end.");
    ASSERT_TRUE(programa.Compile());
    // Greater than zero, not equal to one: earlier tests of the same process may have left entries
    // of their own.
    EXPECT_GT(ps::TPSProgramCache::Count(), 0u);
  }
  EXPECT_EQ(vx_limpar_caches(), VX_OK);  // needs no control
  EXPECT_EQ(ps::TPSProgramCache::Count(), 0u);
}

TEST_F(CapiTest, TextMethodsRunTheirOperationAndPostProcess) {
  // Carries both markers so that one output shows which of them an operation replaces.
  // VX_RET_CONSULTA turns CHR59 into ";" and keeps CRLF. VX_RET_SINCRONO also removes CRLF, giving
  // "a;bc". The remaining operations in the table pass the text through unchanged.
  FSaida = "a<!--CHR59-->b<!--CRLF-->c";
  const struct {
    vx_operacao FOp;
    const char* FLoad;
    const char* FEsperado;
  } casos[] = {
      {VX_ENVIO, "LoadEnvio", "a<!--CHR59-->b<!--CRLF-->c"},
      {VX_RET_ENVIO, "LoadRetEnvio", "a<!--CHR59-->b<!--CRLF-->c"},
      {VX_RET_CONSULTA, "LoadRetConsNFSe", "a;b<!--CRLF-->c"},
      {VX_RET_LOTE, "LoadRetConsLote", "a<!--CHR59-->b<!--CRLF-->c"},
      {VX_RET_CANCELA, "LoadRetCancela", "a<!--CHR59-->b<!--CRLF-->c"},
      {VX_RET_RPS, "LoadRetConsNFSePorRPS", "a<!--CHR59-->b<!--CRLF-->c"},
      {VX_RET_SINCRONO, "LoadRetEnvio", "a;bc"},
  };
  // VX_RET_ENVIO and VX_RET_SINCRONO run the same load, LoadRetEnvio, so for these two the
  // expected output is what tells them apart.
  for (const auto& c : casos) {
    char* texto = nullptr;
    ASSERT_EQ(vx_converter(FControl, c.FOp, "<é/>", nullptr, &texto), VX_OK) << c.FOp;
    EXPECT_EQ(Toma(texto), c.FEsperado) << c.FOp;
    EXPECT_EQ(FLoad, c.FLoad) << c.FOp;
    EXPECT_EQ(FInput, "<é/>") << c.FOp;
  }
  char* texto = nullptr;
  // The caller's load name replaces the one derived from an operation. The executor ignores its
  // third argument, so the output name is not checked here.
  ASSERT_EQ(vx_converter_script_personal(FControl, "<x/>", "MeuLoad", "MeuOutput", &texto), VX_OK);
  EXPECT_EQ(FLoad, "MeuLoad");
  vx_free(texto);
}

TEST_F(CapiTest, TypedResultsAreHandlesWithPropertiesAndABatchList) {
  // Two records ended by CR LF, with 15 fields each separated by ";". The second field is empty,
  // the fifth is the series (A, B) and the seventh the invoice number (100, 101).
  FSaida = "SUCESSO;;1;2;A;10;100;d;a;cv;s;dc;cc;<x><!--CRLF--></x>;t\r\nSUCESSO;;1;2;B;11;101;d;a;cv;s;dc;cc;<y/>;t\r\n";
  vx_resultado* lote = nullptr;
  ASSERT_EQ(vx_converter_tipo(FControl, VX_RET_LOTE, "<a>\n<b/></a>", &lote), VX_OK);
  // The line feed between the tags reaches the script as the CRLF marker, so the input is a single
  // line.
  EXPECT_EQ(FInput, "<a><!--CRLF--><b/></a>");
  vx_tipo_resultado tipo;
  ASSERT_EQ(vx_resultado_kind(lote, &tipo), VX_OK);
  EXPECT_EQ(tipo, VX_TIPO_RET_CONSULTA_LOTE);
  int32_t n = -1;
  ASSERT_EQ(vx_resultado_count(lote, &n), VX_OK);
  ASSERT_EQ(n, 2);

  vx_resultado* item = nullptr;
  // Indices start at 0, so this is the second record, the one with series B.
  ASSERT_EQ(vx_resultado_item(lote, 1, &item), VX_OK);
  vx_resultado_free(lote);  // an item outlives its batch
  char* texto = nullptr;
  ASSERT_EQ(vx_resultado_get(item, "SerieRps", &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "B");
  ASSERT_EQ(vx_resultado_get(item, "Status", &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "SUCESSO");
  int32_t props = 0;
  ASSERT_EQ(vx_resultado_property_count(item, &props), VX_OK);
  // One property per field of the record. Valid name indices are therefore 0 to 14, and 15 is
  // refused below.
  EXPECT_EQ(props, 15);
  ASSERT_EQ(vx_resultado_property_name(item, 1, &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "Motivo");
  EXPECT_EQ(vx_resultado_property_name(item, props, &texto), VX_ARGUMENTO_INVALIDO);
  EXPECT_EQ(vx_resultado_get(item, "Inexistente", &texto), VX_ARGUMENTO_INVALIDO);
  ASSERT_EQ(vx_resultado_count(item, &n), VX_OK);  // an NFS-e: the one record it was read from
  EXPECT_EQ(n, 1);
  vx_resultado_free(item);

  // An NFS-e query with two invoices: the first on the handle, both in its list.
  ASSERT_EQ(vx_converter_tipo(FControl, VX_RET_CONSULTA, "<r/>", &lote), VX_OK);
  ASSERT_EQ(vx_resultado_get(lote, "Tipo", &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "t");
  ASSERT_EQ(vx_resultado_count(lote, &n), VX_OK);
  EXPECT_EQ(n, 2);
  // The handle itself shows the first invoice; index 1 reaches the second, whose seventh field is
  // 101.
  ASSERT_EQ(vx_resultado_item(lote, 1, &item), VX_OK);
  ASSERT_EQ(vx_resultado_get(item, "NumeroNFSe", &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "101");
  vx_resultado_free(item);
  vx_resultado_free(lote);
  ASSERT_EQ(vx_converter_tipo(FControl, VX_RET_CANCELA, "<r/>", &lote), VX_OK);
  EXPECT_EQ(vx_resultado_count(lote, &n), VX_ARGUMENTO_INVALIDO);  // no list
  vx_resultado_free(lote);

  // Status, reason and an empty third field. The conversion call still succeeds, because the
  // refusal is the content of the answer and not a failure of the call.
  FSaida = "ERRO;lote recusado;";
  ASSERT_EQ(vx_converter_tipo(FControl, VX_RET_SINCRONO, "<r/>", &lote), VX_OK);
  int32_t status = -1;
  ASSERT_EQ(vx_resultado_status(lote, &status), VX_OK);
  EXPECT_EQ(status, VX_STATUS_ERRO);
  ASSERT_EQ(vx_resultado_get(lote, "Motivo", &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "lote recusado");
  vx_resultado* fora = nullptr;
  // This list is empty, so even index 0 is outside it. The outcome is VX_ERRO with a message on
  // the result handle, not VX_ARGUMENTO_INVALIDO.
  EXPECT_EQ(vx_resultado_item(lote, 0, &fora), VX_ERRO);
  EXPECT_EQ(fora, nullptr);
  EXPECT_STREQ(vx_resultado_last_error(lote), "Índice da lista fora dos limites (0)");
  vx_resultado_free(lote);
}

TEST_F(CapiTest, ProgressReachesTheCallbackWithItsUserPointer) {
  std::vector<std::string> mensagens;
  // A lambda without captures converts to the plain function pointer that a C interface needs; the
  // vector can reach it only through the user pointer.
  auto cb = [](void* aUser, const char* aMensagem) {
    static_cast<std::vector<std::string>*>(aUser)->push_back(aMensagem);
  };
  char* texto = nullptr;
  ASSERT_EQ(vx_converter(FControl, VX_RET_CANCELA, "<r/>", "", &texto), VX_OK);  // none connected
  vx_free(texto);
  ASSERT_EQ(vx_control_set_progress(FControl, cb, &mensagens), VX_OK);
  ASSERT_EQ(vx_converter(FControl, VX_RET_CANCELA, "<r/>", "", &texto), VX_OK);
  vx_free(texto);
  // The script reported just "etapa"; the city and the operation in brackets are added before the
  // text reaches the host.
  EXPECT_EQ(mensagens, std::vector<std::string>{"[CURITIBA - Cancelar] etapa"});
  ASSERT_EQ(vx_control_set_progress(FControl, nullptr, nullptr), VX_OK);
  ASSERT_EQ(vx_converter(FControl, VX_RET_CANCELA, "<r/>", "", &texto), VX_OK);
  vx_free(texto);
  // Still one message: after the callback was set to null, the third conversion reported nothing
  // to it.
  EXPECT_EQ(mensagens.size(), 1u);
}

TEST_F(CapiTest, FailuresCarryTheSystemsMessageAndClassPerControl) {
  vx_control* outro = nullptr;
  ASSERT_EQ(vx_control_new(&outro), VX_OK);
  // The schema folder exists but holds no SAOPAULO mapping, which makes the conversion fail with a
  // file error.
  ASSERT_EQ(vx_control_set(outro, VX_DIRETORIO_ESQUEMAS, P("esquemas").c_str()), VX_OK);
  ASSERT_EQ(vx_control_set(outro, VX_CIDADE, "SAOPAULO"), VX_OK);
  char* texto = nullptr;
  EXPECT_EQ(vx_converter(outro, VX_RET_ENVIO, "<r/>", "", &texto), VX_ERRO);
  EXPECT_EQ(texto, nullptr);
  // Copied into a string so that it can be compared after the other control has failed as well.
  const std::string mensagem = vx_control_last_error(outro);
  // rfind with position 0 tests for a prefix. What follows is the searched path, which depends on
  // the temporary tree.
  EXPECT_EQ(mensagem.rfind("Arquivo não encontrado: \"MappingConverter.txt\"\r\nProcurado em: ", 0), 0u) << mensagem;
  EXPECT_STREQ(vx_control_last_error_class(outro), "EkvoException");

  FSaida = "OK;x";  // a status the typed result refuses: not one of the family
  vx_resultado* res = nullptr;
  EXPECT_EQ(vx_converter_tipo(FControl, VX_RET_ENVIO, "<r/>", &res), VX_ERRO);
  EXPECT_EQ(res, nullptr);
  EXPECT_STREQ(vx_control_last_error(FControl),
               "Status OK não é permitido. Utilize [SUCESSO, EMPROCESSAMENTO ou ERRO.]");
  EXPECT_STREQ(vx_control_last_error_class(FControl), "Exception");
  // Each control keeps its own message.
  EXPECT_EQ(vx_control_last_error(outro), mensagem);
  vx_control_free(outro);
}

// What the library hands a C host is always whole UTF-8: a script output with
// a NUL (which the host would read cut, with VX_OK), a control character or
// bytes that are not UTF-8 fails the call naming the character; messages are
// made UTF-8.
TEST_F(CapiTest, OutputsThatAreNotWholeUtf8FailAndMessagesAreMadeUtf8) {
  const struct {
    std::string FSaida;
    const char* FMensagem;
  } casos[] = {
      {std::string("<a>1\0 01</a>", 12), "(U+0000, linha 1, caractere 5)"},
      {"linha\r\n<b>\x01</b>", "(U+0001, linha 2, caractere 11)"},
      {"S\xE3o", "(o byte 0xE3, linha 1, caractere 2)"},
      {"\xED\xA0\x80", "(o byte 0xED, linha 1, caractere 1)"},  // a surrogate, Chr(55296) in a script
  };
  for (const auto& c : casos) {
    FSaida = c.FSaida;
    // One sending and one answer operation, so the check on the output is seen on both kinds.
    for (vx_operacao op : {VX_ENVIO, VX_RET_LOTE}) {
      char* texto = nullptr;
      EXPECT_EQ(vx_converter(FControl, op, "x", nullptr, &texto), VX_ERRO) << c.FMensagem;
      EXPECT_EQ(texto, nullptr);
      const std::string erro = vx_control_last_error(FControl);
      EXPECT_NE(erro.find(std::string("A saída da conversão contém um caractere que não pode ser entregue ") +
                          c.FMensagem),
                std::string::npos)
          << erro;
    }
  }
  FSaida = "a\tb\r\nc";  // tab, CR and LF are text
  char* texto = nullptr;
  ASSERT_EQ(vx_converter(FControl, VX_ENVIO, "x", nullptr, &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "a\tb\r\nc");

  // Replaces the fixture's executor for the rest of this test; TearDown puts the original one
  // back.
  TkvoConverter::SetScriptExecutor([](TkvoConverter&, const std::string&, const std::string&) {
    throw rtl::Exception(std::string("falhou em S\xE3o\0fim", 18));
  });
  EXPECT_EQ(vx_converter(FControl, VX_ENVIO, "x", nullptr, &texto), VX_ERRO);
  // The bad byte and the NUL each become EF BF BD, the UTF-8 form of U+FFFD. The literal is split
  // before "fim" because "f" is a hex digit and would otherwise be read as part of the last
  // escape.
  EXPECT_NE(std::string(vx_control_last_error(FControl)).find("falhou em S\xEF\xBF\xBDo\xEF\xBF\xBD" "fim"),
            std::string::npos)
      << vx_control_last_error(FControl);
}

// VX_CODIFICACAO_TX2 lets the host say how the bytes of a batch are encoded.
TEST_F(CapiTest, TheHostChoosesTheEncodingOfABatch) {
  char* texto = nullptr;
  ASSERT_EQ(vx_control_get(FControl, VX_CODIFICACAO_TX2, &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "utf-8");
  // A lone 0xE7 is "ç" in Windows-1252 but an unfinished sequence in UTF-8, so under the default
  // setting the input is refused.
  EXPECT_EQ(vx_converter(FControl, VX_ENVIO, "Servi\xE7o", nullptr, &texto), VX_ARGUMENTO_INVALIDO);

  ASSERT_EQ(vx_control_set(FControl, VX_CODIFICACAO_TX2, "Windows-1252"), VX_OK);
  ASSERT_EQ(vx_converter(FControl, VX_ENVIO, "Servi\xE7o", nullptr, &texto), VX_OK);
  vx_free(texto);
  // The script sees UTF-8 whatever the host's encoding was.
  EXPECT_EQ(FInput, "Serviço");

  ASSERT_EQ(vx_control_set(FControl, VX_CODIFICACAO_TX2, "auto"), VX_OK);
  ASSERT_EQ(vx_converter(FControl, VX_ENVIO, "Servi\xE7o", nullptr, &texto), VX_OK);
  vx_free(texto);
  EXPECT_EQ(FInput, "Serviço");
  // The first line holds proper UTF-8 sequences and the second a lone 0xE7. With "auto", such a
  // mixture fails and names the byte and its line, instead of having one encoding guessed for the
  // whole text.
  ASSERT_EQ(vx_converter(FControl, VX_ENVIO, "Manuten\xC3\xA7\xC3\xA3o\nServi\xE7o", nullptr, &texto), VX_ERRO);
  EXPECT_NE(std::string(vx_control_last_error(FControl)).find("o byte 0xE7 da linha 2 não é UTF-8"), std::string::npos)
      << vx_control_last_error(FControl);
  // Answers are always UTF-8.
  EXPECT_EQ(vx_converter(FControl, VX_RET_LOTE, "<r>\xE7</r>", nullptr, &texto), VX_ARGUMENTO_INVALIDO);

  // An unknown name is refused and the earlier setting "auto" stays in force.
  EXPECT_EQ(vx_control_set(FControl, VX_CODIFICACAO_TX2, "latin9"), VX_ARGUMENTO_INVALIDO);
  ASSERT_EQ(vx_control_get(FControl, VX_CODIFICACAO_TX2, &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "auto");
}

TEST(CapiResultados, AHostCreatesAndLoadsResultsItself) {
  vx_resultado* r = nullptr;
  // No control is involved: a result handle can be made from a kind alone, and it starts with the
  // success status before anything is loaded.
  ASSERT_EQ(vx_resultado_new(VX_TIPO_RET_CANCELA, &r), VX_OK);
  int32_t status = -1;
  ASSERT_EQ(vx_resultado_status(r, &status), VX_OK);
  EXPECT_EQ(status, VX_SUCESSO);
  // The delimiter takes two bytes in UTF-8, so splitting has to work on the whole delimiter text
  // and not on one char. The three parts are the status, the reason and the cancellation date.
  ASSERT_EQ(vx_resultado_load(r, "ERRO§negado§01/12/2026", "§"), VX_OK);
  ASSERT_EQ(vx_resultado_status(r, &status), VX_OK);
  EXPECT_EQ(status, VX_STATUS_ERRO);
  char* texto = nullptr;
  ASSERT_EQ(vx_resultado_get(r, "DataCancelamento", &texto), VX_OK);
  EXPECT_EQ(Toma(texto), "01/12/2026");
  EXPECT_EQ(vx_resultado_load(r, "SUCESSO;x", ""), VX_ERRO);  // empty delimiter
  EXPECT_STRNE(vx_resultado_last_error(r), "");
  vx_resultado_free(r);
  EXPECT_EQ(vx_resultado_new(7, &r), VX_ARGUMENTO_INVALIDO);
}

// Separate controls share nothing: each of several threads converts the
// shipped pack's example answers with its own control, round after round, and
// gets exactly what one control alone gets.
TEST(CapiThreads, SeparateControlsConvertAtTheSameTimeOnSeparateThreads) {
  const std::string fonte = VARNELX_SOURCE_DIR;
  const std::string providers = fonte + "/providers";
  // Binary mode keeps the bytes of the example as they are on disk. A file that cannot be opened
  // would give an empty text here, without an error.
  auto ler = [&](const char* aNome) {
    std::ifstream f(fonte + "/examples/ABRASF22/" + aNome, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const struct {
    vx_operacao FOp;
    std::string FXml;
  } casos[] = {{VX_RET_LOTE, ler("ret_consulta_lote_sucesso.xml")},
               {VX_RET_CANCELA, ler("ret_cancelamento_sucesso.xml")},
               {VX_RET_CONSULTA, ler("ret_consulta_nfse_sucesso.xml")}};
  // Everything a round gives, or the first error met.
  auto rodada = [&](vx_control* aControl) {
    std::string r;
    for (const auto& c : casos) {
      char* texto = nullptr;
      // An error is returned as text instead of asserted, so a worker's failure shows up as a
      // difference from the reference.
      if (vx_converter(aControl, c.FOp, c.FXml.c_str(), nullptr, &texto) != VX_OK) {
        return std::string("erro: ") + vx_control_last_error(aControl);
      }
      r += Toma(texto) + "\n";
    }
    return r;
  };
  // Called inside the worker as well, so a control is created, used and freed on the same thread.
  auto novo = [&] {
    vx_control* c = nullptr;
    EXPECT_EQ(vx_control_new(&c), VX_OK);
    vx_control_set(c, VX_CIDADE, "JOAOPESSOA");
    vx_control_set(c, VX_DIRETORIO_ESQUEMAS, providers.c_str());
    vx_control_set(c, VX_DIRETORIO_SCRIPTS, providers.c_str());
    return c;
  };
  vx_control* sozinho = novo();
  const std::string referencia = rodada(sozinho);
  vx_control_free(sozinho);
  // Without these two checks, a setup in which all conversions fail alike would give equal texts
  // and pass.
  ASSERT_EQ(referencia.find("erro: "), std::string::npos) << referencia;
  ASSERT_NE(referencia.find("SUCESSO"), std::string::npos);

  constexpr int kThreads = 4, kRodadas = 5;
  // Sized before the threads start and not resized afterwards. A thread appends to its own inner
  // vector alone, so no lock is needed; the results are read after the joins.
  std::vector<std::vector<std::string>> resultados(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is copied because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them thanks to the joins.
    threads.emplace_back([&, t] {
      vx_control* c = novo();
      for (int i = 0; i < kRodadas; ++i) resultados[t].push_back(rodada(c));
      vx_control_free(c);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(resultados[t].size(), static_cast<size_t>(kRodadas));
    for (const std::string& r : resultados[t]) EXPECT_EQ(r, referencia) << "thread " << t;
  }
}


// Hostile nesting in every answer operation, on a host worker thread with a
// small stack: nothing of the road recurses as deep as the document (the
// deep node search, the serialiser, the XML reader), so an answer nested
// 40,000 or 70,000 levels below its root fails with the reader's message and
// Sixteen host threads, one control each, 200 conversions apiece of the
// shipped pack's example batch and answers, plus a call that fails and logs:
// every output equals the serial one, and the error log holds whole lines
// only, one per failed call. (The ThreadSanitizer build runs this too.)
using CapiThreadsTest = testing::TempTreeTest;  // the error log goes to the tree's folder "log"

TEST_F(CapiThreadsTest, SixteenThreadsOfTwoHundredConversionsGiveTheSerialOutputs) {
  const std::string fonte = VARNELX_SOURCE_DIR;
  const std::string providers = fonte + "/providers";
  auto ler = [&](const char* aNome) {
    std::ifstream f(fonte + "/examples/ABRASF22/" + aNome, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const struct {
    vx_operacao FOp;
    std::string FTexto;
    bool FOutraCidade;  // a city without a pack: the call fails and logs its error
  } casos[] = {{VX_ENVIO, ler("lote_rps.tx2"), false},
               {VX_RET_ENVIO, ler("ret_envio_sucesso.xml"), false},
               {VX_RET_CONSULTA, ler("ret_consulta_nfse_sucesso.xml"), false},
               {VX_RET_LOTE, ler("ret_consulta_lote_sucesso.xml"), false},
               {VX_RET_CANCELA, ler("ret_cancelamento_sucesso.xml"), false},
               {VX_RET_RPS, ler("ret_consulta_rps_sucesso.xml"), false},
               {VX_RET_SINCRONO, ler("ret_envio_sincrono_sucesso.xml"), false},
               {VX_RET_LOTE, ler("ret_consulta_lote_erro.xml"), false},
               {VX_RET_LOTE, "<r/>", true}};
  constexpr int kCasos = sizeof casos / sizeof casos[0];
  auto converter = [&](vx_control* aControl, int aCaso) {
    const auto& c = casos[aCaso];
    // Set before each conversion, since one control alternates between the city with a pack and
    // the one without.
    vx_control_set(aControl, VX_CIDADE, c.FOutraCidade ? "SEMPACOTE" : "JOAOPESSOA");
    char* texto = nullptr;
    if (vx_converter(aControl, c.FOp, c.FTexto.c_str(), nullptr, &texto) != VX_OK)
      return std::string("erro: ") + vx_control_last_error(aControl);
    return Toma(texto);
  };
  auto novo = [&] {
    vx_control* c = nullptr;
    EXPECT_EQ(vx_control_new(&c), VX_OK);
    vx_control_set(c, VX_DIRETORIO_ESQUEMAS, providers.c_str());
    vx_control_set(c, VX_DIRETORIO_SCRIPTS, providers.c_str());
    return c;
  };
  std::vector<std::string> referencia;
  {
    vx_control* c = novo();
    for (int i = 0; i < kCasos; ++i) referencia.push_back(converter(c, i));
    vx_control_free(c);
  }
  // Stops before the last case, which is meant to fail and is checked by the next line.
  for (int i = 0; i + 1 < kCasos; ++i) ASSERT_EQ(referencia[i].find("erro: "), std::string::npos) << referencia[i];
  ASSERT_EQ(referencia.back().rfind("erro: Arquivo não encontrado", 0), 0u) << referencia.back();

  constexpr int kThreads = 16, kConversoes = 200;
  // One counter per thread, added up by nobody until the joins. Separate elements of a vector<int>
  // may be written at the same time.
  std::vector<int> diferentes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      vx_control* c = novo();
      for (int i = 0; i < kConversoes; ++i) {
        // The offset t makes neighbouring threads run different operations at the same moment:
        // thread 3 begins with case 3, then 4, and wraps to 0 after 8.
        const int caso = (t + i) % kCasos;
        if (converter(c, caso) != referencia[caso]) ++diferentes[t];
      }
      vx_control_free(c);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(diferentes[t], 0) << "thread " << t;

  int falhas = 1;  // the serial round
  // Repeats the workers' case formula to count the failing calls. 200 rounds hold 22 full cycles
  // of 9 cases, and the two left over hit case 8 for threads 7 and 8. That is 16 * 22 + 2 = 354,
  // and 355 with the serial round.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kConversoes; ++i) falhas += (t + i) % kCasos == kCasos - 1;
  std::ifstream in(P("log/nfse_exception.log"), std::ios::binary);
  // getline removes the LF but leaves the CR, so the pattern demands it at the end. Two entries
  // mixed into one line, or one cut short, would not match.
  const std::regex linha(R"(^\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}:\d{3}\] \d+ - \w+ : Arquivo não encontrado: .*\r$)");
  int linhas = 0;
  for (std::string l; std::getline(in, l); ++linhas) ASSERT_TRUE(std::regex_match(l, linha)) << l;
  // The pattern finds damaged lines; the count finds lost or doubled ones.
  EXPECT_EQ(linhas, falhas);
}

// one nested 1,990 levels (under the reader's limit) converts.
TEST(CapiStack, DeeplyNestedAnswersNeitherCrashNorNeedABigStack) {
  const std::string providers = std::string(VARNELX_SOURCE_DIR) + "/providers";
  const struct {
    vx_operacao FOp;
    const char* FRaiz;
  } operacoes[] = {{VX_RET_ENVIO, "EnviarLoteRpsResposta"},
                   {VX_RET_CONSULTA, "ConsultarNfseServicoPrestadoResposta"},
                   {VX_RET_LOTE, "ConsultarLoteRpsResposta"},
                   {VX_RET_CANCELA, "CancelarNfseResposta"},
                   {VX_RET_RPS, "ConsultarNfseRpsResposta"},
                   {VX_RET_SINCRONO, "EnviarLoteRpsSincronoResposta"}};
  // The levels lie below the root, and the closing tags balance them, so depth is the one unusual
  // thing about the document.
  auto aninhado = [](const char* aRaiz, int aNiveis) {
    std::string x = std::string("<") + aRaiz + " xmlns=\"http://www.abrasf.org.br/nfse.xsd\">";
    for (int i = 0; i < aNiveis; ++i) x += "<a>";
    for (int i = 0; i < aNiveis; ++i) x += "</a>";
    return x + "</" + aRaiz + ">";
  };
  for (const auto& op : operacoes) {
    // One depth just under the limit of 2000 levels that the error message names, and two far
    // above it.
    for (int niveis : {1990, 40000, 70000}) {
      // Declared outside and filled by reference from the other thread, which works because
      // RunWithStack waits for that thread to end.
      std::string saida, erro;
      vx_status status = VX_OK;
      const std::string xml = aninhado(op.FRaiz, niveis);
      // The document that is really converted gets 512 KB of stack, and those to be refused 256
      // KB. The xml is built before, on the normal stack.
      testing_stack::RunWithStack(niveis == 1990 ? 512 * 1024 : 256 * 1024, [&] {
        vx_control* c = nullptr;
        // A failed ASSERT leaves just this lambda, not the test, so the checks after RunWithStack
        // still run.
        ASSERT_EQ(vx_control_new(&c), VX_OK);
        vx_control_set(c, VX_CIDADE, "JOAOPESSOA");
        vx_control_set(c, VX_DIRETORIO_ESQUEMAS, providers.c_str());
        vx_control_set(c, VX_DIRETORIO_SCRIPTS, providers.c_str());
        char* texto = nullptr;
        status = vx_converter(c, op.FOp, xml.c_str(), nullptr, &texto);
        if (texto) saida = Toma(texto);
        // Copied before the control is freed, because the text belongs to the control.
        erro = vx_control_last_error(c);
        vx_control_free(c);
      });
      SCOPED_TRACE(std::string(op.FRaiz) + " " + std::to_string(niveis));
      if (niveis == 1990) {
        EXPECT_EQ(status, VX_OK) << erro;
        // The call succeeds although the answer carries nothing the script looks for; that is
        // reported in the output itself, as a record with status ERRO.
        EXPECT_EQ(saida.rfind("ERRO;A resposta não traz", 0), 0u) << saida;
      } else {
        EXPECT_EQ(status, VX_ERRO);
        EXPECT_NE(erro.find("XML com mais de 2000 níveis de aninhamento."), std::string::npos) << erro;
      }
    }
  }
}

}  // namespace
}  // namespace kvo
