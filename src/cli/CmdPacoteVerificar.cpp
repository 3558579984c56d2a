// varnelx pacote verificar DIR: checks a provider pack folder without running
// a conversion. Every mapping file (Mapping*.txt) parses, holds no repeated
// section or key and names, in each configuration section, a schema that
// exists and builds the section's tree; every XPath of its field-names
// sections and of OBRIGATORIEDADE is a node of a tree built from it (else the
// closest existing path is named), every dataset of [comandos] exists; every
// script (the other .txt files) and include (.inc) compiles with everything a
// conversion declares; every compiled form (.bin) has its source and equals
// its compile. One line per finding, "ARQUIVO:LINHA: mensagem"; exit 1 when
// there is an error, 0 when there is none (warnings, "aviso:", do not fail).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "Commands.h"
#include "ConfiguredTree.h"
#include "Script.h"
#include "driver/kvoVarnel.h"
#include "platform/db/DB.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace fs = std::filesystem;

namespace varnelx_cli {
namespace {

struct TAchado {
  std::string FArquivo;
  unsigned FLinha = 0;
  std::string FMensagem;
  bool FAviso = false;
};

class TVerificacao {
 public:
  explicit TVerificacao(const fs::path& aPasta) : FPasta(aPasta) {}

  void Erro(const std::string& aArquivo, unsigned aLinha, const std::string& aMensagem) {
    Anotar({aArquivo, aLinha, aMensagem, false});
  }
  void Aviso(const std::string& aArquivo, unsigned aLinha, const std::string& aMensagem) {
    Anotar({aArquivo, aLinha, aMensagem, true});
  }
  const std::vector<TAchado>& Achados() const { return FAchados; }
  // The name findings show for a file of the pack: the folder as given, joined.
  std::string Nome(const std::string& aArquivo) const { return (FPasta / aArquivo).lexically_normal().generic_string(); }
  const fs::path& Pasta() const { return FPasta; }

 private:
  // A fault of an include shows once, not once per script that includes it.
  void Anotar(TAchado aAchado) {
    const std::string chave = aAchado.FArquivo + "\n" + std::to_string(aAchado.FLinha) + "\n" + aAchado.FMensagem;
    if (FVistos.insert(chave).second) FAchados.push_back(std::move(aAchado));
  }
  fs::path FPasta;
  std::vector<TAchado> FAchados;
  std::set<std::string> FVistos;
};

std::string Minusculas(std::string a) {
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

bool ComecaCom(const std::string& aTexto, const std::string& aInicio) {
  return Minusculas(aTexto).rfind(Minusculas(aInicio), 0) == 0;
}

// One key=value line of a mapping file.
struct TEntrada {
  std::string FChave, FValor;
  unsigned FLinha = 0;
};

// A mapping file as its lines say: sections in file order with their entries.
struct TMapeamento {
  std::string FArquivo;  // file name inside the pack
  std::vector<std::pair<std::string, std::vector<TEntrada>>> FSecoes;
  std::map<std::string, unsigned> FLinhaDaSecao;  // lower-case name -> line

  const std::vector<TEntrada>* Secao(const std::string& aNome) const {
    for (const auto& [nome, entradas] : FSecoes) {
      if (Minusculas(nome) == Minusculas(aNome)) return &entradas;
    }
    return nullptr;
  }
  const TEntrada* Entrada(const std::string& aSecao, const std::string& aChave) const {
    const auto* s = Secao(aSecao);
    if (!s) return nullptr;
    for (const TEntrada& e : *s) {
      if (Minusculas(e.FChave) == Minusculas(aChave)) return &e;
    }
    return nullptr;
  }
};

// Reads the lines of a mapping file: sections, entries, comments (";" or "#"
// first), blank lines; reports lines of no such form and repeated sections or keys.
TMapeamento LerMapeamento(TVerificacao& v, const std::string& aArquivo) {
  TMapeamento m;
  m.FArquivo = aArquivo;
  const std::string nome = v.Nome(aArquivo);
  rtl::TStringList linhas;
  linhas.SetText(rtl::ReadTextFile((v.Pasta() / aArquivo).string()));
  std::map<std::string, unsigned> chaves;  // of the current section
  for (int i = 0; i < linhas.Count(); ++i) {
    const unsigned n = static_cast<unsigned>(i + 1);
    const std::string linha = rtl::Trim(linhas.Strings(i));
    if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
    if (linha.front() == '[') {
      if (linha.back() != ']') {
        v.Erro(nome, n, "seção mal formada: " + linha);
        continue;
      }
      const std::string secao = linha.substr(1, linha.size() - 2);
      auto [it, nova] = m.FLinhaDaSecao.emplace(Minusculas(secao), n);
      if (!nova) v.Erro(nome, n, "seção [" + secao + "] repetida (a primeira está na linha " + std::to_string(it->second) + ")");
      m.FSecoes.push_back({secao, {}});
      chaves.clear();
      continue;
    }
    const size_t igual = linha.find('=');
    if (igual == std::string::npos || igual == 0) {
      v.Erro(nome, n, "linha não é seção, comentário nem chave=valor: " + linha);
      continue;
    }
    if (m.FSecoes.empty()) {
      v.Erro(nome, n, "chave fora de uma seção: " + linha);
      continue;
    }
    TEntrada e{rtl::Trim(linha.substr(0, igual)), rtl::Trim(linha.substr(igual + 1)), n};
    auto [it, nova] = chaves.emplace(Minusculas(e.FChave), n);
    if (!nova) {
      v.Erro(nome, n, "chave " + e.FChave + " repetida na seção [" + m.FSecoes.back().first +
                          "] (a primeira está na linha " + std::to_string(it->second) + ")");
    }
    m.FSecoes.back().second.push_back(e);
  }
  return m;
}

size_t Distancia(const std::string& a, const std::string& b) {
  std::vector<size_t> linha(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) linha[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = linha[0];
    linha[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t acima = linha[j];
      const size_t custo = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                   std::tolower(static_cast<unsigned char>(b[j - 1]))
                               ? 0
                               : 1;
      linha[j] = std::min({acima + 1, linha[j - 1] + 1, diagonal + custo});
      diagonal = acima;
    }
  }
  return linha[b.size()];
}

std::string MaisProximo(const std::string& aXPath, const std::set<std::string>& aExistentes) {
  std::string melhor;
  size_t menor = std::string::npos;
  for (const std::string& e : aExistentes) {
    const size_t d = Distancia(aXPath, e);
    if (d < menor) {
      menor = d;
      melhor = e;
    }
  }
  return melhor;
}

// What the trees built from one mapping file hold.
struct TArvores {
  std::set<std::string> FXPaths;       // of fields and datasets, as the tree stores them
  std::set<std::string> FDatasets;     // dataset names
  std::set<std::string> FCampos;       // field names, lower case
};

void Colher(kvo::TkvoXSDDataset& aArvore, TArvores& aArvores) {
  kvo::TkvoXsdDatasetList& lista = aArvore.DataSetList();
  for (int i = 0; i < lista.Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = lista.Items(i);
    aArvores.FDatasets.insert(d->Name());
    if (!d->XPath().empty()) aArvores.FXPaths.insert(d->XPath());
    aArvores.FCampos.insert(Minusculas(d->Name()));
    for (db::TField* f : d->Fields()) {
      aArvores.FCampos.insert(Minusculas(f->FieldName()));
      auto* x = dynamic_cast<kvo::IkvoXSDField*>(f);
      if (!x) continue;
      for (int k = 0; k < x->GetXPath().Count(); ++k) {
        if (!x->GetXPath().Strings(k).empty()) aArvores.FXPaths.insert(x->GetXPath().Strings(k));
      }
    }
  }
}

// An XPath of a mapping file found in the trees: as stored, or without the
// start element the tree's lookup also accepts.
bool Existe(const std::string& aXPath, const TArvores& aArvores, const std::vector<std::string>& aElementos) {
  if (aArvores.FXPaths.count(aXPath)) return true;
  for (const std::string& e : aElementos) {
    if (aArvores.FXPaths.count(e + aXPath) || aArvores.FXPaths.count(e + "/" + aXPath)) return true;
  }
  return false;
}

void VerificarMapeamento(TVerificacao& v, const std::string& aArquivo) {
  const std::string nome = v.Nome(aArquivo);
  TMapeamento m;
  try {
    m = LerMapeamento(v, aArquivo);
    kvo::TkvoMappingFile leitor;  // the system's own reader must take it too
    leitor.LoadMapping((v.Pasta() / aArquivo).string());
  } catch (const std::exception& e) {
    v.Erro(nome, 0, std::string("o arquivo de mapeamento não pôde ser lido: ") + e.what());
    return;
  }
  TArvores arvores;
  std::vector<std::string> elementos;
  std::set<std::string> secoesDeCampos;  // lower case
  std::vector<std::pair<std::string, const std::vector<TEntrada>*>> configuracoes;
  for (const auto& [secao, entradas] : m.FSecoes) {
    if (!m.Entrada(secao, "XsdFile")) continue;
    configuracoes.push_back({secao, &entradas});
  }
  if (configuracoes.empty()) v.Erro(nome, 0, "nenhuma seção de configuração (com XsdFile)");
  for (const auto& [secao, entradas] : configuracoes) {
    const TEntrada* xsd = m.Entrada(secao, "XsdFile");
    const TEntrada* elemento = m.Entrada(secao, "XSDElementName");
    const TEntrada* campos = m.Entrada(secao, "FieldNamesSection");
    secoesDeCampos.insert(Minusculas(campos && !campos->FValor.empty() ? campos->FValor
                                                                        : elemento ? elemento->FValor : ""));
    if (xsd->FValor.empty() || !fs::exists(v.Pasta() / xsd->FValor)) {
      v.Erro(nome, xsd->FLinha, "schema ausente: \"" + xsd->FValor + "\" (seção [" + secao + "])");
      continue;
    }
    if (!elemento || elemento->FValor.empty()) {
      v.Erro(nome, m.FLinhaDaSecao[Minusculas(secao)], "seção [" + secao + "] sem XSDElementName");
      continue;
    }
    elementos.push_back(elemento->FValor);
    try {
      auto arvore = MakeTree((v.Pasta() / aArquivo).string(), secao);
      Colher(*arvore, arvores);
    } catch (const std::exception& e) {
      v.Erro(nome, m.FLinhaDaSecao[Minusculas(secao)],
             "a árvore da seção [" + secao + "] não foi montada: " + rtl::StringReplace(e.what(), "\r", " ", rtl::rfReplaceAll));
    }
  }
  if (arvores.FXPaths.empty()) return;  // nothing built: the XPaths cannot be judged
  for (const auto& [secao, entradas] : m.FSecoes) {
    const std::string s = Minusculas(secao);
    const bool obrigatoriedade = s == Minusculas(kvo::kMappingMandatorySection);
    if (s == "comandos") {
      for (const TEntrada& e : entradas) {
        const std::string dataset = e.FChave.substr(0, e.FChave.rfind('.'));
        if (!arvores.FDatasets.count(dataset)) {
          v.Erro(nome, e.FLinha, "comando de um dataset que a árvore não tem: " + e.FChave);
        }
      }
      continue;
    }
    if (!obrigatoriedade && !secoesDeCampos.count(s)) continue;
    for (const TEntrada& e : entradas) {
      const std::string xpath = obrigatoriedade ? e.FChave : e.FValor;
      if (!obrigatoriedade && e.FChave.size() >= 32) {
        v.Aviso(nome, e.FLinha, "nome de campo com 32 caracteres ou mais é cortado para " +
                                    kvo::TkvoVarnel::CortarNomeDeCampo(e.FChave) + ": " + e.FChave);
      }
      if (xpath.empty()) continue;
      if (obrigatoriedade && xpath.find('/') == std::string::npos && arvores.FCampos.count(Minusculas(xpath))) continue;
      if (Existe(xpath, arvores, elementos)) continue;
      const std::string proximo = MaisProximo(xpath, arvores.FXPaths);
      v.Erro(nome, e.FLinha, "XPath sem nó na árvore: " + xpath + (proximo.empty() ? "" : " (o mais próximo: " + proximo + ")"));
    }
  }
}

void Compilar(TVerificacao& v, const std::string& aArquivo, const std::string& aNome, const std::string& aFonte,
              std::string* aCompilado) {
  std::vector<TMensagemCompilacao> mensagens;
  const bool ok = CompilarScript(v.Pasta().string(), aNome, aFonte, mensagens, aCompilado);
  for (const TMensagemCompilacao& m : mensagens) {
    if (!m.FErro) continue;
    // The engine names the main script by its name, includes by their path.
    const std::string arquivo = m.FArquivo == aNome ? aArquivo : rtl::StringReplace(m.FArquivo, "\\", "/", rtl::rfReplaceAll);
    v.Erro(v.Nome(arquivo), m.FLinha, m.FTexto);
  }
  if (!ok && mensagens.empty()) v.Erro(v.Nome(aArquivo), 0, "o script não compila");
}

int Run(const TArgs& aArgs) {
  const fs::path pasta = aArgs.Positional(0);
  if (!fs::is_directory(pasta)) throw rtl::Exception("Pasta do pacote não encontrada: \"" + pasta.string() + "\"");
  TVerificacao v(pasta);
  std::vector<std::string> arquivos;
  for (const auto& e : fs::directory_iterator(pasta)) {
    if (e.is_regular_file()) arquivos.push_back(e.path().filename().string());
  }
  std::sort(arquivos.begin(), arquivos.end());
  std::set<std::string> fontes;  // lower-case names of the script sources
  // Includes of this folder that a script of the pack includes are checked inside those scripts
  // (an include may use routines of an include read before it); the others compile alone.
  std::set<std::string> incluidos;
  const std::regex diretiva(R"(\{\$(?:I|INCLUDE)\s+([^}]+)\})", std::regex::icase);
  for (const std::string& a : arquivos) {
    if (Minusculas(fs::path(a).extension().string()) != ".txt" || ComecaCom(a, "Mapping")) continue;
    const std::string texto = rtl::ReadTextFile((pasta / a).string());
    for (std::sregex_iterator it(texto.begin(), texto.end(), diretiva), fim; it != fim; ++it) {
      std::string nome = (*it)[1].str();
      while (!nome.empty() && (nome.back() == ' ' || nome.back() == '\t')) nome.pop_back();
      if (nome.find_first_of("/\\") == std::string::npos) incluidos.insert(Minusculas(nome));
    }
  }
  for (const std::string& a : arquivos) {
    const std::string ext = Minusculas(fs::path(a).extension().string());
    if (ext == ".txt" && ComecaCom(a, "Mapping")) {
      VerificarMapeamento(v, a);
    } else if (ext == ".txt") {
      fontes.insert(Minusculas(fs::path(a).stem().string()));
      Compilar(v, a, fs::path(a).stem().string(), rtl::ReadTextFile((pasta / a).string()), nullptr);
    } else if (ext == ".inc" && !incluidos.count(Minusculas(a))) {
      // An include no script of the pack reads compiles inside a program of its own.
      Compilar(v, a, "VerificarInclude", "program VerificarInclude;\r\n{$I " + a + "}\r\nbegin\r\nend.\r\n", nullptr);
    }
  }
  for (const std::string& a : arquivos) {
    if (Minusculas(fs::path(a).extension().string()) != ".bin") continue;
    const std::string nome = fs::path(a).stem().string();
    fs::path fonte;
    for (const std::string& b : arquivos) {
      if (Minusculas(b) == Minusculas(nome + ".txt")) fonte = pasta / b;
    }
    if (fonte.empty()) {
      v.Erro(v.Nome(a), 0, "forma compilada sem o fonte " + nome + ".txt");
      continue;
    }
    std::string compilado;
    std::vector<TMensagemCompilacao> mensagens;
    if (!CompilarScript(pasta.string(), nome, rtl::ReadTextFile(fonte.string()), mensagens, &compilado)) continue;
    kvo::TkvoConverter converter;
    if (converter.LoadFromBinaryFile((pasta / a).string()) != compilado) {
      v.Erro(v.Nome(a), 0, "forma compilada não corresponde ao fonte " + fonte.filename().string() +
                               " (compile-o de novo: varnelx compilar)");
    }
  }
  int erros = 0;
  for (const TAchado& a : v.Achados()) {
    std::printf("%s%s%s: %s%s\n", a.FArquivo.c_str(), a.FLinha ? ":" : "", a.FLinha ? std::to_string(a.FLinha).c_str() : "",
                a.FAviso ? "aviso: " : "", a.FMensagem.c_str());
    if (!a.FAviso) ++erros;
  }
  std::printf("%s: %s\n", pasta.generic_string().c_str(),
              erros == 0 ? "ok" : (std::to_string(erros) + (erros == 1 ? " problema" : " problemas")).c_str());
  return erros == 0 ? 0 : 1;
}

}  // namespace

const TCommand kCmdPacoteVerificar = {
    "pacote verificar", "DIR",
    "verifica um pacote de provedor sem converter: mapeamentos, schemas, XPaths, chaves repetidas, scripts e "
    "formas compiladas; uma linha por problema",
    {}, Run};

}  // namespace varnelx_cli
