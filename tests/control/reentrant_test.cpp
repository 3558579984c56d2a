// A conversion started from inside the progress callback of another one, on
// the same control, with the ABRASF22 pack: both give what they give alone
// (the outer conversion keeps its mandatory empty tags).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/kvoVarnelImp.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Converts a batch and an answer alone to get reference texts, then repeats the batch with a sink
// whose first progress message starts a second conversion on the same control. The inner and outer
// results are each compared with their reference, so state shared between the two calls would show
// up as a difference.
const fs::path kSource = VARNELX_SOURCE_DIR;

std::string Ler(const fs::path& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". aPart must not be empty, or the
// search would never advance.
size_t Contar(const std::string& aText, const std::string& aPart) {
  size_t n = 0;
  for (size_t p = aText.find(aPart); p != std::string::npos; p = aText.find(aPart, p + aPart.size())) ++n;
  return n;
}

// Runs aInner once, from the first progress message it receives.
class TSinkReentrante : public IkvoVarnelXEvents {
 public:
  explicit TSinkReentrante(std::function<void()> aInner) : FInner(std::move(aInner)) {}
  void OnProgress(const std::string&) override {
    if (FRodou) return;
    // Set before FInner runs, because the inner conversion reports to this same sink and would
    // otherwise start another one without end.
    FRodou = true;
    FInner();
  }
  bool FRodou = false;

 private:
  std::function<void()> FInner;
};

TEST(ReentrantConversion, AConversionFromTheProgressCallbackLeavesTheOuterOneWhole) {
  const std::string raiz = (kSource / "providers").string();
  const std::string tx2 = Ler(kSource / "examples" / "ABRASF22" / "lote_rps.tx2");
  const std::string resposta = Ler(kSource / "examples" / "ABRASF22" / "ret_envio_sucesso.xml");
  ASSERT_FALSE(tx2.empty());
  TkvoVarnelX control;
  control.SetCidade("JOAOPESSOA");
  control.SetDiretorioEsquemas(raiz);
  control.SetDiretorioScripts(raiz);
  const std::string sozinho = control.ConverterEnvioNFSe(tx2, "");
  const std::string respostaSozinha = control.ConverterRetEnvioNFSe(resposta, "");
  // With no empty Id in the reference, the count comparison below would prove nothing.
  ASSERT_GT(Contar(sozinho, "Id=\"\""), 0u) << "the batch writes a mandatory empty Id";

  struct Case {
    const char* name;
    std::function<std::string()> inner;
    std::string expected;
  };
  const Case cases[] = {
      {"the same operation", [&] { return control.ConverterEnvioNFSe(tx2, ""); }, sozinho},
      {"an answer", [&] { return control.ConverterRetEnvioNFSe(resposta, ""); }, respostaSozinha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string interno;
    TSinkReentrante sink([&] { interno = c.inner(); });
    control.SetEvents(&sink);
    const std::string externo = control.ConverterEnvioNFSe(tx2, "");
    // Detached before the sink goes out of scope, since the control outlives it and is used again
    // in the next case.
    control.SetEvents(nullptr);
    // Without a progress message the inner conversion would never have run, and the outer
    // comparison would pass without testing anything.
    ASSERT_TRUE(sink.FRodou) << "the batch reports progress";
    EXPECT_EQ(interno, c.expected);
    EXPECT_EQ(Contar(externo, "Id=\"\""), Contar(sozinho, "Id=\"\""));
    EXPECT_EQ(externo, sozinho);
  }
}

}  // namespace
}  // namespace kvo
