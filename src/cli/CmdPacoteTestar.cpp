// varnelx pacote testar PACOTE [--casos DIR] [--atualizar] [--validar]: runs
// a pack's own cases. Each case file (<name>.caso in the cases folder, by
// default PACOTE/../../examples/<name of PACOTE>) names an operation, a city,
// an input and the expected output; the conversion runs through the control
// as `varnelx converter` / `varnelx tipado` runs it, with the schema and
// script roots at PACOTE's parent folder, and its output is compared byte for
// byte. One line per case ("ok: ..." or "FALHOU: ..." with the difference);
// exit 0 when every case passed. --atualizar writes the expected files from
// the current output, for review. Case format: docs/cli-pacote.md.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Commands.h"
#include "Control.h"
#include "Io.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace varnelx_cli {
namespace {

// A case file that cannot run as written.
struct TCasoInvalido {
  // The reason alone; RodarCaso prints it after the case's name and "caso inválido: ".
  std::string FMotivo;
};

// Binary mode keeps CR LF and every other byte as stored, which the byte comparison relies on. A
// file that cannot be opened gives an empty string, not an exception.
std::string LerBytes(const fs::path& aArquivo) {
  std::ifstream f(aArquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The keys of a case file, "#" lines and blank lines skipped.
std::map<std::string, std::string> LerCaso(const fs::path& aArquivo) {
  // The closed list of accepted keys, so that a misspelled key makes the case invalid instead of
  // being ignored.
  static const char* const kChaves[] = {"operacao", "tipado",      "cidade",      "entrada", "esperado", "parametros",
                                        "campos",   "delim-linha", "delim-campo", "validar", "erro"};
  std::map<std::string, std::string> r;
  std::istringstream linhas(LerBytes(aArquivo));
  std::string linha;
  int n = 0;
  while (std::getline(linhas, linha)) {
    ++n;
    // The file was read in binary, so a CR LF ending leaves its "\r" on the line; without this it
    // would become part of the value.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // The trimmed copy only decides whether the line is skipped; the split below uses the line
    // itself, so spaces in a value are kept.
    const std::string aparada = rtl::Trim(linha);
    if (aparada.empty() || aparada[0] == '#') continue;
    const size_t igual = linha.find('=');
    if (igual == std::string::npos) throw TCasoInvalido{"linha " + std::to_string(n) + " sem '=': " + linha};
    const std::string chave = rtl::Trim(linha.substr(0, igual));
    if (std::find(std::begin(kChaves), std::end(kChaves), chave) == std::end(kChaves)) {
      throw TCasoInvalido{"linha " + std::to_string(n) + ": chave desconhecida " + chave};
    }
    if (r.count(chave)) throw TCasoInvalido{"linha " + std::to_string(n) + ": chave repetida " + chave};
    // The split is at the first "=", so a value may hold more of them: "parametros=A=1;B=2" gives
    // the key parametros with the value "A=1;B=2".
    r[chave] = linha.substr(igual + 1);
  }
  return r;
}

// An absent key means false. A key that is present must say sim, nao or não; an empty value is
// refused as well.
bool SimNao(const std::map<std::string, std::string>& aCaso, const std::string& aChave) {
  auto it = aCaso.find(aChave);
  if (it == aCaso.end() || it->second == "nao" || it->second == "não") return false;
  if (it->second == "sim") return true;
  throw TCasoInvalido{aChave + " deve ser sim ou nao: " + it->second};
}

// For keys a case cannot do without: an empty value counts as a missing key.
std::string Exigir(const std::map<std::string, std::string>& aCaso, const std::string& aChave) {
  auto it = aCaso.find(aChave);
  if (it == aCaso.end() || it->second.empty()) throw TCasoInvalido{"falta a chave " + aChave};
  return it->second;
}

// Each line keeps its "\n", so a last line with a line break differs from the same line without
// one. "a\nb" gives "a\n" and "b", "a\n" gives one line, and an empty text gives none.
std::vector<std::string> Linhas(const std::string& aTexto) {
  std::vector<std::string> r;
  size_t inicio = 0;
  while (inicio <= aTexto.size()) {
    const size_t p = aTexto.find('\n', inicio);
    if (p == std::string::npos) {
      if (inicio < aTexto.size()) r.push_back(aTexto.substr(inicio));
      break;
    }
    r.push_back(aTexto.substr(inicio, p + 1 - inicio));
    inicio = p + 1;
  }
  return r;
}

// Up to 120 bytes starting 60 before aPos, or at the start of the text when aPos is 60 or less:
// position 200 shows bytes 140 to 259. aPos must not exceed the size of the text, or substr
// throws.
std::string Trecho(const std::string& aTexto, size_t aPos) {
  const size_t inicio = aPos > 60 ? aPos - 60 : 0;
  return OneLine(aTexto.substr(inicio, 120), true);
}

// Where the output departs from the expected text: the first differing byte
// (line, column, the text around it on both sides), then the differing lines
// ("-" expected, "+" obtained) of a line diff, at most 40.
std::string Diferenca(const std::string& aEsperado, const std::string& aObtido) {
  // When one text is the beginning of the other, p stops at the shorter one's size, and that is
  // the reported position.
  size_t p = 0;
  while (p < aEsperado.size() && p < aObtido.size() && aEsperado[p] == aObtido[p]) ++p;
  const size_t linha = static_cast<size_t>(std::count(aEsperado.begin(), aEsperado.begin() + static_cast<long>(p), '\n')) + 1;
  // Last line break before p. Position 0 is handled apart because p - 1 would wrap around. In
  // "ab\ncd" with p = 4 the break is at 2, so the column is 4 - 2 = 2.
  const size_t quebra = aEsperado.rfind('\n', p == 0 ? 0 : p - 1);
  const size_t coluna = quebra == std::string::npos || p == 0 ? p + 1 : p - quebra;
  std::string r = "    primeira diferença: byte " + std::to_string(p + 1) + " (linha " + std::to_string(linha) +
                  ", coluna " + std::to_string(coluna) + "); " + std::to_string(aEsperado.size()) +
                  " bytes esperados, " + std::to_string(aObtido.size()) + " obtidos\n";
  r += "    esperado: " + Trecho(aEsperado, p) + "\n    obtido:   " + Trecho(aObtido, p) + "\n";
  const std::vector<std::string> a = Linhas(aEsperado), b = Linhas(aObtido);
  // The table below takes memory and time proportional to the product of the line counts, so
  // beyond 4000000 (2000 by 2000 lines still passes) only the first difference is given. With at
  // most one line on each side a diff would add nothing to the two excerpts.
  if (a.size() * b.size() > 4000000 || (a.size() <= 1 && b.size() <= 1)) return r;
  // Longest common subsequence of lines, then the walk that prints the rest.
  std::vector<std::vector<unsigned>> t(a.size() + 1, std::vector<unsigned>(b.size() + 1, 0));
  // t[i][j] is the length of the longest common subsequence of a from i on and b from j on. It is
  // filled from the end because each cell needs its neighbours below and to the right; the extra
  // row and column of zeros stand for an exhausted side.
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  }
  int mostradas = 0;
  size_t i = 0, j = 0;
  auto mostrar = [&](char aSinal, const std::string& aLinha) {
    // The count goes on past 40 so that the closing line can tell how many lines were left out.
    if (mostradas++ < 40) r += std::string("    ") + aSinal + " " + OneLine(aLinha, true) + "\n";
  };
  // Equal lines are passed over in silence; otherwise the step that keeps the longer common rest
  // is taken. On a tie "+" comes first: "x" against "y" prints "+ y" and then "- x".
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (j < b.size() && (i == a.size() || t[i][j + 1] >= t[i + 1][j])) {
      mostrar('+', b[j++]);
    } else {
      mostrar('-', a[i++]);
    }
  }
  if (mostradas > 40) r += "    ... (" + std::to_string(mostradas - 40) + " linhas a mais)\n";
  return r;
}

// Runs one case; its line(s) on stdout. True when it passed.
bool RodarCaso(const fs::path& aCaso, const fs::path& aRaiz, bool aAtualizar, bool aValidar) {
  const std::string nome = aCaso.stem().string();
  try {
    const std::map<std::string, std::string> caso = LerCaso(aCaso);
    const fs::path pasta = aCaso.parent_path();
    TConversao conversao;
    conversao.FOperacao = OperacaoPorNome(Exigir(caso, "operacao"));
    conversao.FTipado = SimNao(caso, "tipado");
    auto valor = [&](const char* aChave) {
      auto it = caso.find(aChave);
      return it == caso.end() ? std::string() : it->second;
    };
    conversao.FParams = valor("parametros");
    conversao.FCampos = valor("campos");
    // --validar turns validation on for the whole run, the key validar for this case alone.
    const bool validar = aValidar || SimNao(caso, "validar");
    // Only the case's own validar is passed on, not the --validar option, which also reaches cases
    // of operations other than the send.
    ConferirConversao(conversao, caso.count("parametros") > 0, caso.count("campos") > 0, false,
                      SimNao(caso, "validar"), caso.at("operacao"));
    const bool esperaErro = caso.count("erro") > 0;
    // Checked before the conversion, so that the lookup of esperado further down cannot miss.
    if (!esperaErro && !caso.count("esperado")) throw TCasoInvalido{"falta a chave esperado (ou erro)"};

    // A new control for each case, so that no setting carries over from the case before.
    kvo::TkvoVarnelX control;
    control.SetCidade(Exigir(caso, "cidade"));
    control.SetDiretorioEsquemas(aRaiz.string());
    control.SetDiretorioScripts(aRaiz.string());
    // Delimiters are set only when the case has the key, so the control otherwise keeps its own.
    if (caso.count("delim-linha")) control.SetDelimitadorDaLinha(Unescape(caso.at("delim-linha")));
    if (caso.count("delim-campo")) control.SetDelimitadorDoCampo(Unescape(caso.at("delim-campo")));
    // The answers have no produced XML to validate: ValidarXml is set for the send only.
    control.SetValidarXml(validar && conversao.FOperacao == TOperacao::Envio);
    // The input's path is relative to the case file's folder. An exception here or in the settings
    // above fails the case even when it expects an error: only one thrown by Executar below counts
    // as the conversion's error.
    const std::string entrada = rtl::ReadTextFile((pasta / Exigir(caso, "entrada")).string());

    std::string saida, erro;
    bool falhou = false;
    try {
      saida = Executar(control, conversao, entrada);
    } catch (const rtl::Exception& e) {
      falhou = true;
      erro = e.Message();
    } catch (const std::exception& e) {
      falhou = true;
      erro = e.what();
    }
    // The key erro takes precedence: with it, esperado is neither compared nor written, even under
    // --atualizar.
    if (esperaErro) {
      const std::string esperado = Unescape(caso.at("erro"));
      if (!falhou) {
        std::printf("FALHOU: %s: a conversão deveria falhar com \"%s\" e não falhou\n", nome.c_str(), OneLine(esperado, false).c_str());
        return false;
      }
      // The expected text is the part of the message that matters (a script
      // error adds where it happened).
      if (erro.find(esperado) == std::string::npos) {
        std::printf("FALHOU: %s: erro diferente\n    esperado (parte da mensagem): %s\n    obtido: %s\n", nome.c_str(),
                    OneLine(esperado, false).c_str(), OneLine(erro, false).c_str());
        return false;
      }
      std::printf("ok: %s\n", nome.c_str());
      return true;
    }
    // This comes before the update, so a failed conversion never overwrites an expected file.
    if (falhou) {
      std::printf("FALHOU: %s: a conversão falhou: %s\n", nome.c_str(), OneLine(erro, false).c_str());
      return false;
    }
    const fs::path arquivoEsperado = pasta / caso.at("esperado");
    if (aAtualizar) {
      fs::create_directories(arquivoEsperado.parent_path());
      std::ofstream f(arquivoEsperado, std::ios::binary | std::ios::trunc);
      f.write(saida.data(), static_cast<std::streamsize>(saida.size()));
      if (!f) throw TCasoInvalido{"não foi possível gravar " + arquivoEsperado.string()};
      std::printf("atualizado: %s (%s)\n", nome.c_str(), arquivoEsperado.generic_string().c_str());
      return true;
    }
    // Tested apart because LerBytes would give an empty text for an absent file, which an empty
    // output would match.
    if (!fs::exists(arquivoEsperado)) {
      std::printf("FALHOU: %s: arquivo esperado ausente: %s\n", nome.c_str(), arquivoEsperado.generic_string().c_str());
      return false;
    }
    const std::string esperado = LerBytes(arquivoEsperado);
    if (esperado != saida) {
      std::printf("FALHOU: %s: a saída difere de %s\n%s", nome.c_str(), arquivoEsperado.generic_string().c_str(),
                  Diferenca(esperado, saida).c_str());
      return false;
    }
    std::printf("ok: %s\n", nome.c_str());
    return true;
  } catch (const TCasoInvalido& e) {
    std::printf("FALHOU: %s: caso inválido: %s\n", nome.c_str(), e.FMotivo.c_str());
  } catch (const TUsageError& e) {
    // A usage error raised here comes from what the case file says, not from the command line, so
    // it is reported as an invalid case and the remaining cases still run.
    std::printf("FALHOU: %s: caso inválido: %s\n", nome.c_str(), e.what());
  } catch (const std::exception& e) {
    std::printf("FALHOU: %s: %s\n", nome.c_str(), e.what());
  }
  return false;
}

int Run(const TArgs& aArgs) {
  // Made absolute so that the parent folders exist in the path even for "." as PACOTE. Normalizing
  // can leave a trailing separator, which makes filename() empty; the next line then drops it, as
  // the pack's name is needed for the default cases folder.
  const fs::path pacote = fs::absolute(fs::path(aArgs.Positional(0))).lexically_normal();
  const fs::path pacoteSemBarra = pacote.filename().empty() ? pacote.parent_path() : pacote;
  if (!fs::is_directory(pacoteSemBarra)) throw rtl::Exception("Pasta do pacote não encontrada: \"" + aArgs.Positional(0) + "\"");
  const fs::path raiz = pacoteSemBarra.parent_path();
  const fs::path casos = aArgs.Has("--casos") ? fs::path(aArgs.Value("--casos"))
                                              : raiz.parent_path() / "examples" / pacoteSemBarra.filename();
  std::vector<fs::path> arquivos;
  // With an error code, a cases folder that cannot be opened gives an empty loop, and the message
  // about no cases below reports it.
  std::error_code erro;
  for (const auto& e : fs::directory_iterator(casos, erro)) {
    if (e.is_regular_file() && e.path().extension() == ".caso") arquivos.push_back(e.path());
  }
  if (arquivos.empty()) throw rtl::Exception("Nenhum caso (.caso) em \"" + casos.generic_string() + "\"");
  // Directory order is unspecified; sorting keeps the report in the same order from run to run.
  std::sort(arquivos.begin(), arquivos.end());
  int falhas = 0;
  for (const fs::path& a : arquivos) {
    if (!RodarCaso(a, raiz, aArgs.Has("--atualizar"), aArgs.Has("--validar"))) ++falhas;
  }
  std::printf("%zu casos: %zu ok, %d falharam\n", arquivos.size(), arquivos.size() - static_cast<size_t>(falhas), falhas);
  return falhas == 0 ? 0 : 1;
}

}  // namespace

const TCommand kCmdPacoteTestar = {
    "pacote testar", "PACOTE",
    "executa os casos de um pacote (examples/<PACOTE>/*.caso) e compara a saída byte a byte",
    {
        {"--casos", "DIR", "a pasta dos casos (padrão: PACOTE/../../examples/<nome do PACOTE>)"},
        {"--atualizar", nullptr, "grava os arquivos esperados com a saída atual, para revisão"},
        {"--validar", nullptr, "valida também o XML do envio contra o schema do pacote (ValidarXml)"},
    },
    Run};

}  // namespace varnelx_cli
