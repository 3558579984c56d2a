// varnelx arvore --xsd ARQ --elemento NOME [--inicio NO] [--ignorar XPATH;...]
//                [--mapeamento ARQ] [--tamanhos] [--debug]
// Builds the dataset tree of a schema element and prints it, one block per
// dataset with its fields (format in docs/cli-arvore.md).
#include "cli/cmd_arvore.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace {

// Reads its own argument list, builds the dataset tree of one schema element and prints it to
// stdout. CmdArvore collects the options, configures a TkvoCustomXsdDataset, has it build the tree
// and passes it to PrintTree, which formats each dataset through PrintLine and Columns. Exit
// status 2 stands for wrong usage, and 1 for an exception raised while building or printing.
void Usage() {
  std::fprintf(stderr,
               "uso: varnelx arvore --xsd ARQ --elemento NOME [--inicio NO] [--ignorar XPATH;...]\n"
               "                    [--mapeamento ARQ] [--tamanhos] [--debug]\n");
}

// " | "-joined columns, trailing empty columns dropped.
std::string Columns(std::vector<std::string> aParts) {
  while (!aParts.empty() && aParts.back().empty()) aParts.pop_back();
  std::string r;
  for (size_t i = 0; i < aParts.size(); ++i) {
    if (i > 0) r += " | ";
    r += aParts[i];
  }
  return r;
}

void PrintLine(const std::string& aLabel, const std::string& aValue) {
  std::printf("  %s:%s%s\n", aLabel.c_str(), aValue.empty() ? "" : " ", aValue.c_str());
}

void PrintTree(const kvo::TkvoCustomXsdDataset& aDs) {
  kvo::TkvoXsdDatasetList& list = aDs.DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = list.Items(i);
    if (i > 0) std::printf("\n");
    std::printf("dataset: %s\n", d->Name().c_str());
    PrintLine("xpath", d->XPath());
    PrintLine("tipo", d->TypeName());
    PrintLine("mestre", d->MasterName());
    PrintLine("associacao", d->AssociationName());
    PrintLine("abstrato", d->Abstrato() ? "sim" : "nao");
    for (int f = 0; f < d->FieldCount(); ++f) {
      db::TField* field = d->Fields()[f];
      // The schema type and the XPath come from this interface; a field that does not implement it
      // still gets its line, with those two columns empty.
      auto* x = dynamic_cast<kvo::IkvoXSDField*>(field);
      PrintLine("campo", Columns({field->FieldName(), field->ClassName(), x ? x->GetXsdType() : std::string(),
                                  std::to_string(field->Size()), x ? x->GetXPathText() : std::string()}));
    }
  }
}

}  // namespace

int CmdArvore(int argc, char** argv) {
  std::string xsd, elemento, inicio, ignorar, mapeamento;
  bool tamanhos = false, debug = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. It returns false
    // when the option is the last word, and the message below then names that option. The
    // following word is accepted whatever it looks like, and a repeated option keeps its last
    // value.
    auto value = [&](std::string& aTarget) {
      if (i + 1 >= argc) return false;
      aTarget = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--xsd") ok = value(xsd);
    else if (a == "--elemento") ok = value(elemento);
    else if (a == "--inicio") ok = value(inicio);
    else if (a == "--ignorar") ok = value(ignorar);
    else if (a == "--mapeamento") ok = value(mapeamento);
    else if (a == "--tamanhos") tamanhos = true;
    else if (a == "--debug") debug = true;
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "varnelx arvore: argumento inválido: %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  // An option given with an empty value counts as missing here.
  if (xsd.empty() || elemento.empty()) {
    Usage();
    return 2;
  }

  try {
    kvo::TkvoCustomXsdDataset ds;
    ds.SetXsdFile(xsd);
    // The optional settings are passed on only when given, which leaves the dataset's own defaults
    // in place otherwise.
    if (!mapeamento.empty()) ds.SetMappingFileName(mapeamento);
    if (!inicio.empty()) ds.SetStartNode(inicio);
    if (!ignorar.empty()) {
      rtl::TStringList list;
      // The separator and the strict mode are set before the text is assigned, because the
      // assignment is what splits it.
      list.SetDelimiter(';');
      list.SetStrictDelimiter(true);
      list.SetDelimitedText(ignorar);
      ds.SetIgnoredXPaths(list);
    }
    ds.SetUseFieldLength(tamanhos);
    ds.SetDebugMode(debug);
    // Comes after all the setters, so that the build works with the complete configuration.
    ds.CreateXsdDataSet(elemento);
    PrintTree(ds);
    if (debug) {
      // The history breaks lines with CR LF and, inside its titles, with a lone CR.
      std::string log = rtl::StringReplace(ds.Log(), "\r\n", "\n", rtl::rfReplaceAll);
      // Has to follow the CR LF replacement: "a\r\nb\rc" becomes "a\nb\nc", whereas replacing the
      // lone CR first would turn each CR LF into two line breaks.
      log = rtl::StringReplace(log, "\r", "\n", rtl::rfReplaceAll);
      std::printf("\nhistorico:\n%s\n", log.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
