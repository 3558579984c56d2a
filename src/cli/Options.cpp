// The option parser and the usage texts of every subcommand (Commands.h).
#include <sstream>

#include "Commands.h"

namespace varnelx_cli {

namespace {

// Reads a command line against a TCommand and writes the usage and help texts from that same
// TCommand. Parse hands over to TParser::Run, which sorts the words into options and positionals
// in one pass and checks what is missing or in excess only afterwards. PositionalArgs decodes the
// positional text for those final checks, while FindOption looks options up in the command's
// table.
struct TPositionalArg {
  std::string FName;
  bool FOptional = false;
  bool FMany = false;
};

std::vector<TPositionalArg> PositionalArgs(const char* aText) {
  std::vector<TPositionalArg> r;
  // A null text counts as no positionals; a stream cannot be built from a null pointer.
  std::istringstream in(aText ? aText : "");
  std::string word;
  while (in >> word) {
    TPositionalArg s;
    // Brackets come off before the dots are looked for, so "[ARQ...]" yields ARQ, both optional
    // and repeatable.
    if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
      s.FOptional = true;
      word = word.substr(1, word.size() - 2);
    }
    if (word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) {
      s.FMany = true;
      word.resize(word.size() - 3);
    }
    s.FName = word;
    r.push_back(s);
  }
  return r;
}

const TOption* FindOption(const TCommand& aCommand, const std::string& aName) {
  for (const TOption& o : aCommand.FOptions) {
    // Points into the command's own table, so it is valid only while that table stays unchanged.
    if (aName == o.FName) return &o;
  }
  return nullptr;
}

std::string OptionText(const TOption& aOption) {
  std::string r = aOption.FName;
  if (aOption.FValue) r += std::string(" ") + aOption.FValue;
  if (!aOption.FRequired) r = "[" + r + "]";
  if (aOption.FRepeatable) r += "...";
  return r;
}

}  // namespace

// Builds TArgs; a class so that it may fill TArgs' private members.
class TParser {
 public:
  static TArgs Run(const TCommand& aCommand, const std::vector<std::string>& aArgs) {
    TArgs r;
    bool onlyPositionals = false;
    for (size_t i = 0; i < aArgs.size(); ++i) {
      const std::string& a = aArgs[i];
      // The size test also takes the empty string as a positional and keeps a[0] from being read
      // on it.
      if (onlyPositionals || a == "-" || a.size() < 2 || a[0] != '-') {
        r.FPositionals.push_back(a);
        continue;
      }
      if (a == "--") {
        onlyPositionals = true;
        continue;
      }
      std::string name = a, value;
      bool inlineValue = false;
      const size_t eq = a.find('=');
      // Only long options are split, at the first "=": "--campos=a=b" gives the value "a=b", while
      // "-o=x" is looked up whole.
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inlineValue = true;
      }
      const TOption* o = FindOption(aCommand, name);
      if (!o) throw TUsageError("opção desconhecida: " + name);
      if (!o->FRepeatable && r.Has(name)) throw TUsageError("opção repetida: " + name);
      if (o->FValue) {
        if (!inlineValue) {
          if (i + 1 >= aArgs.size()) throw TUsageError("falta o valor de " + name);
          // The next word is taken as it is, even when it starts with "-" or is "--".
          value = aArgs[++i];
        }
      } else if (inlineValue) {
        throw TUsageError("a opção " + name + " não leva valor");
      }
      // A switch stores an empty string, which is what makes Has find it later.
      r.FValues[name].push_back(value);
    }
    // Required options are checked after the whole line is read, so their position does not
    // matter.
    for (const TOption& o : aCommand.FOptions) {
      if (o.FRequired && !r.Has(o.FName)) throw TUsageError(std::string("falta a opção ") + o.FName);
    }
    const std::vector<TPositionalArg> positionals = PositionalArgs(aCommand.FPositionals);
    size_t min = 0;
    bool many = false;
    for (const TPositionalArg& s : positionals) {
      if (!s.FOptional) ++min;
      many = many || s.FMany;
    }
    if (r.FPositionals.size() < min) {
      // The index is in range because the count given is below min, which never exceeds the number
      // of slots. For "OPERACAO ARQUIVO" with one word given, it names ARQUIVO.
      throw TUsageError("falta " + positionals[r.FPositionals.size()].FName);
    }
    // A single repeatable slot lifts the upper limit for the whole command.
    if (!many && r.FPositionals.size() > positionals.size()) {
      throw TUsageError("argumento a mais: " + r.FPositionals[positionals.size()]);
    }
    return r;
  }
};

TOptions Join(std::initializer_list<const TOptions*> aGroups) {
  TOptions r;
  // Rows keep the order of the groups, which is also their order in the usage and help texts.
  for (const TOptions* g : aGroups) r.insert(r.end(), g->begin(), g->end());
  return r;
}

std::string TArgs::Value(std::string_view aOption, const std::string& aDefault) const {
  auto it = FValues.find(std::string(aOption));
  // aDefault stands for absence only: an option given with an empty value returns that empty
  // value.
  return it == FValues.end() || it->second.empty() ? aDefault : it->second.back();
}

std::vector<std::string> TArgs::Values(std::string_view aOption) const {
  auto it = FValues.find(std::string(aOption));
  return it == FValues.end() ? std::vector<std::string>() : it->second;
}

std::string Usage(const TCommand& aCommand) {
  std::string r = aCommand.FName;
  if (aCommand.FPositionals && *aCommand.FPositionals) r += std::string(" ") + aCommand.FPositionals;
  for (const TOption& o : aCommand.FOptions) r += " " + OptionText(o);
  return r;
}

std::string Help(const TCommand& aCommand) {
  std::string r = "uso: varnelx " + Usage(aCommand) + "\n  " + aCommand.FSummary + "\n";
  if (aCommand.FOptions.empty()) return r;
  r += "\nopções:\n";
  for (const TOption& o : aCommand.FOptions) {
    std::string left = std::string("  ") + o.FName + (o.FValue ? std::string(" ") + o.FValue : std::string());
    // Help texts start at column 24. "  --limite-tempo S" has 18 characters and is padded; a left
    // part of 24 or more puts its help on the next line.
    if (left.size() < 24) left.resize(24, ' ');
    else left += "\n" + std::string(24, ' ');
    r += left + o.FHelp + "\n";
  }
  return r;
}

TArgs Parse(const TCommand& aCommand, const std::vector<std::string>& aArgs) {
  return TParser::Run(aCommand, aArgs);
}

}  // namespace varnelx_cli
