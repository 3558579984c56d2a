// The run limits of the control with real scripts: a runaway Load script ends
// the conversion with the limit's message, the control stays usable, and
// another thread cancels a running conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "control/kvoVarnelImp.h"
#include "driver/TempTree.h"
#include "platform/rtl/Exception.h"

namespace kvo {
namespace {

// Writes tiny Pascal scripts and two minimal mapping files into a temporary tree, then points one
// control at them. Rodar runs a named Load script with the empty Sai script and folds success and
// failure into one string, so a test can check either outcome. Each test gets a fresh fixture, so
// limits lowered in one do not reach the other.
class VarnelXLimitsTest : public testing::TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    File("esquemas/CURITIBA/Mapping.txt");
    File("esquemas/CURITIBA/MappingConverter.txt");
    File("scripts/CURITIBA/Sai.txt", "begin end.\n");
    File("scripts/CURITIBA/Bom.txt", "begin Output := 'bom'; end.\n");
    File("scripts/CURITIBA/Laco.txt", "begin while True do ; end.\n");
    // Cresce doubles a one-byte string, so after 20 rounds it holds 1048576 bytes, exactly the 1
    // << 20 text limit the first test sets.
    File("scripts/CURITIBA/Cresce.txt", "var s: string;\nbegin\n  s := 'x';\n  while True do s := s + s;\nend.\n");
    File("scripts/CURITIBA/Recursao.txt", "procedure P;\nbegin\n  P;\nend;\nbegin\n  P;\nend.\n");
    FControl.SetDiretorioEsquemas(P("esquemas"));
    FControl.SetDiretorioScripts(P("scripts"));
    FControl.SetCidade("CURITIBA");
  }
  // The conversion's error message, or "ok:" and its output.
  std::string Rodar(const std::string& aLoad) {
    try {
      return "ok:" + FControl.ConverterScriptPersonal("<x/>", aLoad, "Sai");
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
  }

  TkvoVarnelX FControl;
};

TEST_F(VarnelXLimitsTest, RunawayScriptsEndWithTheirLimitAndTheControlStaysUsable) {
  // These read the defaults, so they must come before the setters below.
  EXPECT_EQ(FControl.LimiteTempoScript(), 120);
  EXPECT_EQ(FControl.LimiteTamanhoTexto(), int64_t(256) << 20);
  EXPECT_EQ(FControl.LimiteTamanhoArray(), int64_t(16) << 20);
  FControl.SetLimiteTempoScript(0.3);
  FControl.SetLimiteTamanhoTexto(1 << 20);
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"Laco", "Tempo limite de execução do script excedido (0,3 s)"},
      {"Cresce", "Tamanho máximo de texto do script excedido (1048576 bytes)"},
      {"Recursao", "Limite de chamadas aninhadas do script excedido (400)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string r = Rodar(c.script);
    EXPECT_NE(r.find(c.message), std::string::npos) << r;
    EXPECT_NE(r.find(std::string("Script: ") + c.script), std::string::npos) << r;
    // Runs under the same lowered limits right after each failure, so a leftover error or spent
    // time budget would show here.
    EXPECT_EQ(Rodar("Bom"), "ok:bom");
  }
  EXPECT_THROW(FControl.SetLimiteTempoScript(-1), rtl::Exception);
  EXPECT_THROW(FControl.SetLimiteTamanhoTexto(-1), rtl::Exception);
}

TEST_F(VarnelXLimitsTest, AnotherThreadCancelsTheRunningConversion) {
  // a request made before the call is forgotten when it starts
  FControl.CancelarExecucao();
  EXPECT_EQ(Rodar("Bom"), "ok:bom");
  // The pause lets Rodar start first; a request that came earlier would be forgotten and Laco
  // would run on to the time limit.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FControl.CancelarExecucao();
  });
  const auto inicio = std::chrono::steady_clock::now();
  const std::string r = Rodar("Laco");
  t.join();
  EXPECT_NE(r.find("Execução do script cancelada"), std::string::npos) << r;
  // 60 s is half the default limit of 120 s, so the time limit cannot have ended the loop.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(60));
  EXPECT_EQ(Rodar("Bom"), "ok:bom");
}

}  // namespace
}  // namespace kvo
