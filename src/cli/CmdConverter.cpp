// varnelx converter OPERACAO ARQUIVO... [options]: conversions through the
// converter control (TkvoVarnelX), exactly as a host makes them. One file: the
// text of the operation's method on stdout. Several files, --paralelo or
// --saida: a batch, each file converted by one of N workers (one control each)
// and its text written to a file of its own (docs/cli-control.md).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Control.h"
#include "Io.h"
#include "platform/rtl/Exception.h"

namespace varnelx_cli {
namespace {

const TOptions& Opcoes() {
  static const TOptions kProprias = {
      {"--params", "\"A=1;B=2\"", "parâmetros do envio, separados por ;"},
      {"--campos", "LISTA", "ListaCampos de uma resposta (vazia: a lista padrão da operação)"},
      {"--load", "NOME", "o script de Load (personalizado)"},
      {"--output", "NOME", "o script de Output (personalizado)"},
      {"--paralelo", "N", "converte os ARQUIVOs em N trabalhadores, cada um com seu controle (lote)"},
      {"--saida", "DIR", "pasta dos resultados do lote (padrão: ao lado de cada ARQUIVO)"},
  };
  static const TOptions kTodas = Join({&ControlOptions(), &kProprias, &InputOptions()});
  return kTodas;
}

namespace fs = std::filesystem;

// Where the text of aArquivo goes in a batch: the input's name with ".xml" (the send and the
// custom pair write XML) or ".txt" (answers give result text), in aSaida or beside the input;
// never the input itself (then ".saida" comes before the extension).
fs::path Destino(const fs::path& aArquivo, const std::string& aSaida, TOperacao aOperacao) {
  const bool xml = aOperacao == TOperacao::Envio || aOperacao == TOperacao::Personalizado;
  const fs::path pasta = aSaida.empty() ? aArquivo.parent_path() : fs::path(aSaida);
  fs::path destino = pasta / aArquivo.filename();
  destino.replace_extension(xml ? ".xml" : ".txt");
  std::error_code ec;
  if (fs::equivalent(destino, aArquivo, ec) || destino == aArquivo)
    destino.replace_extension(std::string(".saida") + (xml ? ".xml" : ".txt"));
  return destino;
}

// The batch: every file converted by one of N workers, each with a control of its own; a file
// that fails is reported and the others go on. One progress line per file on stderr.
int Lote(const TArgs& aArgs, const TConversao& aConversao, const std::vector<std::string>& aArquivos) {
  int trabalhadores = 1;
  if (aArgs.Has("--paralelo")) {
    const std::string n = aArgs.Value("--paralelo");
    char* fim = nullptr;
    const long v = std::strtol(n.c_str(), &fim, 10);
    if (n.empty() || *fim != '\0' || v < 1 || v > 256) throw TUsageError("--paralelo deve ser um número de 1 a 256");
    trabalhadores = static_cast<int>(v);
  }
  for (const std::string& a : aArquivos)
    if (a == "-") throw TUsageError("a entrada padrão (-) não vale num lote de arquivos");
  const std::string saida = aArgs.Value("--saida");
  if (!saida.empty() && !fs::is_directory(saida))
    throw rtl::Exception("Pasta de saída não encontrada: \"" + saida + "\"");
  trabalhadores = std::min<int>(trabalhadores, static_cast<int>(aArquivos.size()));

  std::atomic<size_t> proximo{0}, feitos{0}, falhas{0};
  std::mutex trava;  // one progress line at a time
  auto trabalhar = [&] {
    TControleCli cli(aArgs);
    for (size_t i; (i = proximo++) < aArquivos.size();) {
      const fs::path arquivo = aArquivos[i];
      std::string erro;
      fs::path destino;
      try {
        destino = Destino(arquivo, saida, aConversao.FOperacao);
        const std::string texto = Executar(cli.Control(), aConversao, ReadInput(aArgs, arquivo.string()));
        const fs::path temporario = destino.string() + ".tmp";
        {
          std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
          out.write(texto.data(), static_cast<std::streamsize>(texto.size()));
          if (!out.flush()) throw rtl::Exception("Não foi possível gravar \"" + temporario.string() + "\"");
        }
        fs::rename(temporario, destino);
      } catch (const std::exception& e) {
        erro = e.what();
        ++falhas;
      }
      const std::lock_guard<std::mutex> l(trava);
      const size_t k = ++feitos;
      if (erro.empty()) {
        std::fprintf(stderr, "[%zu/%zu] %s -> %s\n", k, aArquivos.size(), arquivo.string().c_str(),
                     destino.string().c_str());
      } else {
        std::fprintf(stderr, "[%zu/%zu] %s: ERRO: %s\n", k, aArquivos.size(), arquivo.string().c_str(),
                     OneLine(erro, false).c_str());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < trabalhadores; ++t) threads.emplace_back(trabalhar);
  trabalhar();
  for (std::thread& t : threads) t.join();
  std::fprintf(stderr, "%zu arquivos: %zu convertidos, %zu falharam\n", aArquivos.size(),
               aArquivos.size() - falhas.load(), falhas.load());
  return falhas ? 1 : 0;
}

int Run(const TArgs& aArgs) {
  TConversao conversao;
  conversao.FOperacao = OperacaoPorNome(aArgs.Positional(0));
  conversao.FParams = aArgs.Value("--params");
  conversao.FCampos = aArgs.Value("--campos");
  conversao.FLoad = aArgs.Value("--load");
  conversao.FOutput = aArgs.Value("--output");
  // Options that the operation's method has no parameter for are refused
  // rather than silently ignored.
  ConferirConversao(conversao, aArgs.Has("--params"), aArgs.Has("--campos"),
                    aArgs.Has("--load") || aArgs.Has("--output"), aArgs.Has("--validar"), aArgs.Positional(0));
  const std::vector<std::string> arquivos(aArgs.Positionals().begin() + 1, aArgs.Positionals().end());
  if (arquivos.size() == 1 && !aArgs.Has("--paralelo") && !aArgs.Has("--saida")) {
    TControleCli cli(aArgs);
    const std::string conteudo = ReadInput(aArgs, arquivos[0]);
    WriteOut(Executar(cli.Control(), conversao, conteudo));
    return 0;
  }
  return Lote(aArgs, conversao, arquivos);
}

}  // namespace

const TCommand kCmdConverter = {
    "converter", "OPERACAO ARQUIVO...",
    "converte pelo controle (OPERACAO: envio, ret-envio, ret-consulta, ret-lote, ret-cancela, ret-rps, "
    "ret-sincrono, personalizado); o texto na saída",
    Opcoes(), Run};

}  // namespace varnelx_cli
