// varnelx arvore --xsd ARQ --elemento NOME [--inicio NO] [--ignorar XPATH;...]
//                [--mapeamento ARQ] [--tamanhos] [--debug]
// Builds the dataset tree of a schema element and prints it, one block per
// dataset with its fields (format in docs/cli-arvore.md).
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "platform/db/DB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace varnelx_cli {
namespace {

// " | "-joined columns, trailing empty columns dropped.
std::string Columns(std::vector<std::string> aParts) {
  while (!aParts.empty() && aParts.back().empty()) aParts.pop_back();
  std::string r;
  // Only trailing empties were dropped, so an empty column in the middle still gets its separators
  // and later columns keep their position: {"A", "B", "", "0", ""} gives "A | B |  | 0".
  for (size_t i = 0; i < aParts.size(); ++i) {
    if (i > 0) r += " | ";
    r += aParts[i];
  }
  return r;
}

// An empty value leaves the label and its colon with no trailing space, so the line is still
// printed.
void PrintLine(const std::string& aLabel, const std::string& aValue) {
  std::printf("  %s:%s%s\n", aLabel.c_str(), aValue.empty() ? "" : " ", aValue.c_str());
}

// Expects CreateXsdDataSet to have run on aDs already; with an empty list it prints nothing.
void PrintTree(const kvo::TkvoCustomXsdDataset& aDs) {
  kvo::TkvoXsdDatasetList& list = aDs.DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = list.Items(i);
    // The blank line goes between blocks, so none comes before the first.
    if (i > 0) std::printf("\n");
    std::printf("dataset: %s\n", d->Name().c_str());
    PrintLine("xpath", d->XPath());
    PrintLine("tipo", d->TypeName());
    PrintLine("mestre", d->MasterName());
    PrintLine("associacao", d->AssociationName());
    PrintLine("abstrato", d->Abstrato() ? "sim" : "nao");
    for (int f = 0; f < d->FieldCount(); ++f) {
      db::TField* field = d->Fields()[f];
      // A field that does not implement IkvoXSDField gives null here; its type and XPath columns
      // are then empty. The size is always text, at least "0", so Columns can drop only the XPath
      // and the empty type column stays in place.
      auto* x = dynamic_cast<kvo::IkvoXSDField*>(field);
      PrintLine("campo", Columns({field->FieldName(), field->ClassName(), x ? x->GetXsdType() : std::string(),
                                  std::to_string(field->Size()), x ? x->GetXPathText() : std::string()}));
    }
  }
}

// Options are set before CreateXsdDataSet builds the tree, and PrintTree and Log are read only
// after it. Exceptions are not caught here.
int Run(const TArgs& aArgs) {
  kvo::TkvoCustomXsdDataset ds;
  ds.SetXsdFile(aArgs.Value("--xsd"));
  if (aArgs.Has("--mapeamento")) ds.SetMappingFileName(aArgs.Value("--mapeamento"));
  if (aArgs.Has("--inicio")) ds.SetStartNode(aArgs.Value("--inicio"));
  if (aArgs.Has("--ignorar")) {
    rtl::TStringList list;
    list.SetDelimiter(';');
    // Without strict mode, spaces would split the list as well as the semicolons.
    list.SetStrictDelimiter(true);
    list.SetDelimitedText(aArgs.Value("--ignorar"));
    ds.SetIgnoredXPaths(list);
  }
  const bool debug = aArgs.Has("--debug");
  ds.SetUseFieldLength(aArgs.Has("--tamanhos"));
  ds.SetDebugMode(debug);
  ds.CreateXsdDataSet(aArgs.Value("--elemento"));
  PrintTree(ds);
  if (debug) {
    // The history breaks lines with CR LF and, inside its titles, with a lone CR.
    std::string log = rtl::StringReplace(ds.Log(), "\r\n", "\n", rtl::rfReplaceAll);
    // Must follow the CR LF replacement: done first, it would turn each CR LF into two line
    // breaks.
    log = rtl::StringReplace(log, "\r", "\n", rtl::rfReplaceAll);
    std::printf("\nhistorico:\n%s\n", log.c_str());
  }
  return 0;
}

}  // namespace

// Run reads the two options marked true without a Has check; those with nullptr as value name are
// only tested for presence.
const TCommand kCmdArvore = {
    "arvore",
    "",
    "a árvore de datasets montada a partir de um schema",
    {
        {"--xsd", "ARQ", "o schema principal (imports e includes lidos da pasta dele)", true},
        {"--elemento", "NOME", "o elemento de topo do schema", true},
        {"--inicio", "NO", "começa a árvore no elemento desse nome abaixo de NOME (XSDStartNode)"},
        {"--ignorar", "XPATH;...", "XPaths de elementos omitidos, separados por ;"},
        {"--mapeamento", "ARQ", "arquivo de mapeamento: nomes de campos e tags obrigatórias"},
        {"--tamanhos", nullptr, "tamanhos dos campos tirados de maxLength (UseFieldLength)"},
        {"--debug", nullptr, "mostra também o histórico da geração"},
    },
    Run};

}  // namespace varnelx_cli
