// The process's caches seen from the control, with the real ABRASF22 pack:
// a send and a batch-query answer give the same text warm (programs reused)
// as cold (the cache emptied before every call), eight controls on eight
// threads sharing the cache give the serial outputs, and LimparCaches empties it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/kvoVarnelImp.h"
#include "platform/pascal/PSScript.h"
#include "xsd/kvoNFSeXsdTreeCache.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VARNELX_SOURCE_DIR;

std::string Ler(const fs::path& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Configurar(TkvoVarnelX& aControle) {
  const std::string raiz = (kSource / "providers").string();
  aControle.SetCidade("JOAOPESSOA");
  aControle.SetDiretorioEsquemas(raiz);
  aControle.SetDiretorioScripts(raiz);
}

struct TSaidas {
  std::string Envio, Lote, LoteErro;
  bool operator==(const TSaidas&) const = default;
};

TSaidas Converter(TkvoVarnelX& aControle) {
  const fs::path ex = kSource / "examples" / "ABRASF22";
  TSaidas s;
  s.Envio = aControle.ConverterEnvioNFSe(Ler(ex / "lote_rps.tx2"), "");
  s.Lote = aControle.ConverterRetConsultarLoteNFSe(Ler(ex / "ret_consulta_lote_sucesso.xml"), "");
  s.LoteErro = aControle.ConverterRetConsultarLoteNFSe(Ler(ex / "ret_consulta_lote_erro.xml"), "");
  return s;
}

TEST(ProgramCacheControl, WarmAndColdConversionsGiveTheSameText) {
  TkvoVarnelX controle;
  Configurar(controle);
  TkvoVarnelX::LimparCaches();
  const uint64_t acertos = ps::TPSProgramCache::Hits();
  const TSaidas frio = Converter(controle);
  EXPECT_GT(ps::TPSProgramCache::Count(), 0u);
  ASSERT_NE(frio.Envio.find("<EnviarLoteRpsEnvio"), std::string::npos);
  ASSERT_FALSE(frio.Lote.empty());
  const uint64_t arvores = TkvoXsdTreeCache::Hits();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Converter(controle), frio);
  EXPECT_GT(ps::TPSProgramCache::Hits(), acertos);  // the warm ones did reuse programs
  EXPECT_GT(TkvoXsdTreeCache::Hits(), arvores);     // and trees
  for (int i = 0; i < 2; ++i) {
    TkvoVarnelX::LimparCaches();
    EXPECT_EQ(ps::TPSProgramCache::Count(), 0u);
    EXPECT_EQ(TkvoXsdTreeCache::Count(), 0u);
    EXPECT_EQ(Converter(controle), frio);
  }
  // Every tree built from its schema gives the same texts as the replayed ones.
  TkvoXsdTreeCache::SetCapacity(0);
  EXPECT_EQ(Converter(controle), frio);
  TkvoXsdTreeCache::SetCapacity(32);
}

TEST(ProgramCacheControl, EightControlsOnEightThreadsShareTheCacheAndGiveTheSerialOutputs) {
  TSaidas serial;
  {
    TkvoVarnelX controle;
    Configurar(controle);
    serial = Converter(controle);
  }
  TkvoVarnelX::LimparCaches();  // the threads race to fill it
  constexpr int kThreads = 8, kRodadas = 6;
  std::vector<int> iguais(kThreads, 0);
  std::vector<std::string> falhas(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      try {
        TkvoVarnelX controle;
        Configurar(controle);
        for (int r = 0; r < kRodadas; ++r) {
          if (t == 0 && r == kRodadas / 2) TkvoVarnelX::LimparCaches();  // emptied while others run
          if (Converter(controle) == serial) ++iguais[static_cast<size_t>(t)];
        }
      } catch (const std::exception& e) {
        falhas[static_cast<size_t>(t)] = e.what();
      }
    });
  }
  for (auto& th : ts) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(falhas[static_cast<size_t>(t)], "") << t;
    EXPECT_EQ(iguais[static_cast<size_t>(t)], kRodadas) << t;
  }
}

}  // namespace
}  // namespace kvo
