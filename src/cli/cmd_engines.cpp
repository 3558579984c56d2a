// varnelx tx2 | xml | mapeamento: the conversion engines from the command
// line. Each builds the tree that section SECAO of mapping file ARQ
// configures; ARQUIVO "-" reads stdin. Output formats: docs/cli-engines.md.
// Exit status 0 success, 1 the operation failed (the system's message on
// stderr), 2 wrong usage.
#include "cli/cmd_engines.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>

#include "engines/kvoNFSeXsdDataset.h"
#include "platform/db/DB.h"
#include "platform/rtl/Classes.h"

namespace {

struct TArgs {
  std::string FMapeamento;
  std::string FSecao;
  std::string FArquivo;
};

// Reads --mapeamento and --secao, and the input file when aNeedsFile; false on wrong usage.
bool ParseArgs(int argc, char** argv, bool aNeedsFile, TArgs& aArgs) {
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--mapeamento" || a == "--secao") && i + 1 < argc) {
      (a == "--mapeamento" ? aArgs.FMapeamento : aArgs.FSecao) = argv[++i];
    } else if (aNeedsFile && !haveFile && (a == "-" || a.rfind("--", 0) != 0)) {
      aArgs.FArquivo = a;
      haveFile = true;
    } else {
      return false;
    }
  }
  return !aArgs.FMapeamento.empty() && !aArgs.FSecao.empty() && (!aNeedsFile || haveFile);
}

int Usage(const char* aCommand, bool aNeedsFile) {
  std::fprintf(stderr, "uso: varnelx %s --mapeamento ARQ --secao SECAO%s\n", aCommand, aNeedsFile ? " ARQUIVO" : "");
  return 2;
}

std::string ReadStdin() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return text;
}

// Backslash, CR, LF and TAB written as \\, \r, \n and \t so that a value stays on its line.
std::string Escaped(const std::string& aValue) {
  std::string r;
  for (char c : aValue) {
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      case '\t': r += "\\t"; break;
      default: r += c;
    }
  }
  return r;
}

std::string ValueOf(db::TField* aField) { return aField->IsNull() ? std::string() : Escaped(aField->AsString()); }

// Every record of every dataset, datasets in tree order.
void PrintRecords(kvo::TkvoXSDDataset& aTree) {
  kvo::TkvoXsdDatasetList& list = aTree.DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = list.Items(i);
    // All records, not only those of the master's current record.
    d->SetMasterSource(nullptr);
    d->SetFiltered(false);
    int n = 0;
    for (d->First(); !d->Eof(); d->Next()) {
      db::TField* handle = d->FindField("Handle");
      db::TField* master = d->MasterName().empty() ? nullptr : d->FindField("Handle_" + d->MasterName());
      std::printf("%s %d handle=%s mestre=%s\n", d->Name().c_str(), ++n,
                  handle ? ValueOf(handle).c_str() : "", master ? ValueOf(master).c_str() : "");
      for (db::TField* f : d->Fields()) {
        if (dynamic_cast<kvo::TKvoHandleField*>(f) || dynamic_cast<kvo::TKvoFieldLink*>(f)) continue;
        std::printf("  %s=%s\n", f->FieldName().c_str(), ValueOf(f).c_str());
      }
    }
  }
}

template <class F>
int Run(F aAction) {
  try {
    aAction();
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace

int CmdTx2(int argc, char** argv) {
  TArgs args;
  if (!ParseArgs(argc, argv, true, args)) return Usage("tx2", true);
  return Run([&] {
    kvo::TkvoXSDDataset tree(nullptr, args.FMapeamento, args.FSecao, true);
    if (args.FArquivo == "-") tree.LoadFromTx2Content(ReadStdin());
    else tree.LoadFromTx2(args.FArquivo);
    const std::string xml = tree.AsXML();
    std::fwrite(xml.data(), 1, xml.size(), stdout);
  });
}

int CmdXml(int argc, char** argv) {
  TArgs args;
  if (!ParseArgs(argc, argv, true, args)) return Usage("xml", true);
  return Run([&] {
    kvo::TkvoXSDDataset tree(nullptr, args.FMapeamento, args.FSecao, true);
    if (args.FArquivo == "-") tree.LoadFromXMLContent(ReadStdin());
    else tree.LoadFromXMLFile(args.FArquivo);
    PrintRecords(tree);
  });
}

int CmdMapeamento(int argc, char** argv) {
  TArgs args;
  if (!ParseArgs(argc, argv, false, args)) return Usage("mapeamento", false);
  return Run([&] {
    kvo::TkvoXSDDataset tree(nullptr, args.FMapeamento, args.FSecao, true);
    rtl::TStringList lines;
    tree.GenerateMapping(lines);
    for (int i = 0; i < lines.Count(); ++i) std::printf("%s\n", lines.Strings(i).c_str());
  });
}
