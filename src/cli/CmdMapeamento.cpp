// varnelx mapeamento --mapeamento ARQ --secao SECAO: the mapping-file skeleton
// of the configured tree on stdout (docs/cli-engines.md): the configuration
// section with the tree's options (XMLHeader and RootAttributes included),
// [comandos] with an Insert and a Post command per dataset, and the
// field-names section with one field=XPath line per value field. A field
// name that another dataset already uses gets the dataset's name in front
// (then a number), so that the section holds no key twice and a TX2 names
// each field without doubt; `pacote verificar` accepts the skeleton.
#include <cstdio>
#include <set>

#include "ConfiguredTree.h"
#include "platform/db/DB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace varnelx_cli {
namespace {

void Bloco(const std::string& aTitulo) {
  const std::string estrelas = ";" + std::string(99, '*');
  std::printf("%s\n;%s\n%s\n", estrelas.c_str(), aTitulo.c_str(), estrelas.c_str());
}

int Run(const TArgs& aArgs) {
  auto tree = MakeTree(aArgs);
  kvo::TkvoXsdDatasetList& lista = tree->DataSetList();
  Bloco("        ARQUIVO DE MAPEAMENTO");
  std::printf("\n");
  Bloco("Configurações para a geração do XML");
  rtl::TStringList ignorados;
  ignorados.Assign(tree->GetIgnoredXPaths());
  ignorados.SetDelimiter(';');
  ignorados.SetStrictDelimiter(true);
  std::printf("[%s]\n", aArgs.Value("--secao").c_str());
  std::printf("XsdFile=%s\n", rtl::ExtractFileName(tree->GetXsdFile()).c_str());
  std::printf("XSDElementName=%s\n", tree->GetXSDElementName().c_str());
  std::printf("XSDStartNode=%s\n", tree->GetXSDStartNode().c_str());
  std::printf("IgnoredXPaths=%s\n", ignorados.DelimitedText().c_str());
  std::printf("UseNamespacePrefixes=%d\n", tree->GetUseNamespacePrefixes() ? 1 : 0);
  std::printf("XMLHeader=%s\n", tree->GetXMLHeader().c_str());
  std::printf("RootAttributes=%s\n", tree->GetRootAttributesText().c_str());
  std::printf("\n");
  Bloco("Nomes dos comandos para os respectivos datasets (para uso nos arquivos TX2)");
  std::printf("[comandos]\n");
  for (int i = 0; i < lista.Count(); ++i) {
    const std::string n = lista.Items(i)->Name();
    const std::string sufixo = i == 0 ? std::string() : rtl::UpperCase(n);
    std::printf("%s.Insert=INCLUIR%s\n%s.Post=SALVAR%s\n", n.c_str(), sufixo.c_str(), n.c_str(), sufixo.c_str());
  }
  std::printf("\n");
  Bloco("Nomes dos Campos do XML");
  std::printf("[%s]\n", lista.Count() > 0 ? lista.Items(0)->Name().c_str() : "");
  std::set<std::string> usados;  // lower case: INI keys ignore letter case
  for (int i = 0; i < lista.Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = lista.Items(i);
    for (db::TField* f : d->Fields()) {
      if (dynamic_cast<kvo::TKvoHandleField*>(f) || dynamic_cast<kvo::TKvoFieldLink*>(f)) continue;
      auto* x = dynamic_cast<kvo::IkvoXSDField*>(f);
      const std::string xpath = x && x->GetXPath().Count() > 0 ? x->GetXPath().Strings(0) : std::string();
      std::string nome = f->FieldName();
      if (usados.count(rtl::LowerCase(nome))) {
        const std::string base = d->Name() + f->FieldName();
        nome = base;
        for (int k = 1; usados.count(rtl::LowerCase(nome)); ++k) nome = base + std::to_string(k);
      }
      usados.insert(rtl::LowerCase(nome));
      std::printf("%s=%s\n", nome.c_str(), xpath.c_str());
    }
  }
  return 0;
}

}  // namespace

const TCommand kCmdMapeamento = {"mapeamento", "",
                                 "o esqueleto do arquivo de mapeamento para a árvore configurada", TreeOptions(), Run};

}  // namespace varnelx_cli
