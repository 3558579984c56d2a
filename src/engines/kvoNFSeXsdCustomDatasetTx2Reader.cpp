// kvoNFSeXsdCustomDataset, TX2 half: the TX2 reader.
#include "engines/kvoNFSeXsdCustomDatasetTx2Reader.h"

#include <algorithm>
#include <string_view>

#include "platform/db/DB.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo {

namespace {

// Nothing but characters with codes up to 32.
bool IsBlank(const std::string& aLine) {
  // The bytes are read as unsigned so that those of accented letters, 128 and up, count as text;
  // as signed values they would be negative and pass for blanks.
  for (unsigned char c : aLine)
    if (c > 32) return false;
  return true;
}

// The name is not trimmed, and a line without "=" gives an empty name.
std::string NameOf(const std::string& aLine) {
  const size_t p = aLine.find('=');
  return p == std::string::npos ? std::string() : aLine.substr(0, p);
}

bool IsAscii(std::string_view aText) {
  for (unsigned char c : aText)
    if (c >= 0x80) return false;
  return true;
}

// aText folded as AnsiLowerCase folds it, into aOut; plain ASCII is folded in place without a new string.
const std::string& Folded(std::string_view aText, std::string& aOut) {
  // Other text goes to the library because folding may change its length in bytes. The result
  // lives in aOut and holds only until the next call with the same buffer.
  if (!IsAscii(aText)) return aOut = rtl::AnsiLowerCase(aText);
  aOut.resize(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    aOut[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return aOut;
}

}  // namespace

TKvoConvertTx2ToDataSet::TKvoConvertTx2ToDataSet(TkvoCustomXsdDataset* aCustomXsdDataset)
    : TkvoConvertFactory(aCustomXsdDataset), FTxt2File(std::make_unique<rtl::TStringList>()) {
  LoadMappingLists();
}

TKvoConvertTx2ToDataSet::~TKvoConvertTx2ToDataSet() = default;

// Splits a pending text on the first request. From then on PopulaDataSet reads this list and not
// the stored text, so changes made through the returned reference take effect.
rtl::TStringList& TKvoConvertTx2ToDataSet::GetTxt2File() const {
  if (FLinesPending) {
    FLinesPending = false;
    FTxt2File->SetText(FileContentText());
  }
  return *FTxt2File;
}

void TKvoConvertTx2ToDataSet::SetTxt2File(const rtl::TStrings& aValue) {
  FLinesPending = false;
  FTxt2File->Assign(aValue);
}

void TKvoConvertTx2ToDataSet::SetFileName(const std::string& aValue) {
  TkvoConvertFactory::SetFileName(aValue);
  // The old lines and any pending text go before the file is looked for, so a failed load leaves
  // nothing of the earlier input to be read.
  FLinesPending = false;
  FTxt2File->Clear();
  if (!rtl::FileExists(aValue)) throw EkvoXSDException::CreateFmt("Arquivo %s não encontrado", aValue);
  // The batch's bytes are not guessed: a UTF-8 file with a stray byte would
  // otherwise be read whole as Windows-1252, every accent changed.
  try {
    FTxt2File->SetText(rtl::DecodeTextBytesStrict(rtl::ReadFileBytes(aValue), rtl::TForcedEncoding::feAuto));
  } catch (const rtl::EConvertError& e) {
    throw EkvoXSDException::CreateFmt("Arquivo Tx2 %s: %s", aValue, e.Message());
  }
}

void TKvoConvertTx2ToDataSet::SetFileContent(const std::string& aValue) {
  TkvoConvertFactory::SetFileContent(aValue);
  FTxt2File->Clear();
  // Only marks the text; the splitting is left to GetTxt2File, and PopulaDataSet can do without
  // it.
  FLinesPending = true;
}

void TKvoConvertTx2ToDataSet::BuildLookups() {
  FCommandByText.clear();
  FFieldByName.clear();
  FMaxCommandLength = 0;
  FCommandWithEquals = false;
  const TkvoXsdStringList& commands = GetComandsList();
  for (int i = 0; i < commands.Count(); ++i) {
    const std::string& line = commands.Strings(i);
    const size_t p = line.find(commands.NameValueSeparator());
    if (p == std::string::npos) continue;
    // emplace keeps the entry already there, so of two commands with equal text the first one
    // wins. Rps.Insert=INCLUIRRPS is stored as incluirrps with its list position and a length of
    // 10.
    auto e = FCommandByText.emplace(rtl::AnsiLowerCase(line.substr(p + 1)), i);
    FCommandWithEquals = FCommandWithEquals || e.first->first.find('=') != std::string::npos;
    FMaxCommandLength = std::max(FMaxCommandLength, e.first->first.size());
  }
  const rtl::TStringList& fields = GetFieldsList();
  for (int i = 0; i < fields.Count(); ++i) FFieldByName.emplace(rtl::AnsiLowerCase(fields.Names(i)), i);
}

int TKvoConvertTx2ToDataSet::CommandIndexOf(const std::string& aLine) const {
  if (!FUseLookupIndex) return GetComandsList().IndexOfValue(aLine);
  // Folding keeps the length of ASCII text, so a longer ASCII line cannot match and need not be
  // hashed. Other lines go on, as their length may change.
  if (aLine.size() > FMaxCommandLength && IsAscii(aLine)) return -1;
  // Spares most field lines the search; it holds only while no command text contains "=".
  if (!FCommandWithEquals && aLine.find('=') != std::string::npos) return -1;
  auto it = FCommandByText.find(Folded(aLine, FFolded));
  return it == FCommandByText.end() ? -1 : it->second;
}

bool TKvoConvertTx2ToDataSet::IsKnownField(const std::string& aName) const {
  if (!FUseLookupIndex) return GetFieldsList().IndexOfName(rtl::LowerCase(aName)) >= 0;
  return FFieldByName.count(Folded(aName, FFolded)) > 0;
}

void TKvoConvertTx2ToDataSet::PopulaDataSet() {
  // The lines of a text are read where they are, as the line list would
  // split them (CR, LF or CR LF end a line); otherwise the list's lines.
  const bool inPlace = FLinesPending;
  // This is a view into the stored content, which must not be replaced until the reading is done.
  const std::string_view text = inPlace ? std::string_view(FileContentText()) : std::string_view();
  const int listCount = inPlace ? 0 : FTxt2File->Count();
  if (inPlace ? text.empty() : listCount == 0) throw EkvoXSDException("Arquivo Tx2 não atribuído.");
  TkvoCustomXsdDataset* tree = GetCustomXsdDataSet();
  if (!tree || tree->GetMappingFileName().empty()) throw EkvoXSDException("Arquivo de mapeamento não atribuído.");
  // The tables are rebuilt on every run, so they follow the current mapping lists.
  BuildLookups();

  // Moves to line aIndex (0-based) from the current one; false past the end.
  size_t at = 0;
  int index = 0;
  // Between calls, at is the offset where line number index starts. Asking for the next line
  // therefore goes straight on, while asking for an earlier one starts again from the top.
  auto lineAt = [&](int aIndex) -> bool {
    if (!inPlace) {
      if (aIndex >= listCount) return false;
      FLine = FTxt2File->Strings(aIndex);
      return true;
    }
    if (aIndex < index) {
      at = 0;
      index = 0;
    }
    while (at < text.size()) {
      size_t e = at;
      while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
      const size_t begin = at;
      at = e;
      // CR LF is taken as one line end: in "a\r\nb" the offset goes from 1 to 3. A line end at the
      // very end of the text opens no further line.
      if (at < text.size() && text[at] == '\r') ++at;
      if (at < text.size() && text[at] == '\n') ++at;
      if (index++ == aIndex) {
        FLine.assign(text.substr(begin, e - begin));
        return true;
      }
    }
    return false;
  };

  // Finds the first command without executing it; the main loop starts at that same line and runs
  // it.
  int first = -1;
  for (int i = 0; first < 0 && lineAt(i); ++i)
    if (CommandIndexOf(FLine) >= 0) first = i;
  if (first < 0) throw EkvoXSDException("Nenhum comando do mapeamento foi encontrado no arquivo Tx2.");

  int current = -1;
  for (int i = first; lineAt(i); ++i) {
    // This refers to FLine, which the next lineAt call overwrites.
    const std::string& line = FLine;
    try {
      if (IsBlank(line)) continue;
      // Commands are tried before fields, so a command text that contains "=" is not taken for a
      // field line.
      const int k = CommandIndexOf(line);
      if (k >= 0) {
        current = ExecuteCommand(k);
        continue;
      }
      const std::string name = NameOf(line);
      // A character XML cannot hold would be cut or written raw by the
      // writer: the line is refused, naming its field.
      std::size_t bad = 0;
      std::string what;
      // The position decides the message. In Nome=a followed by a bad character the name has 4
      // bytes and the bad one is at 6, so it lies in the value; that case is reported only after
      // the field proves to be known, so ignored fields do not fail for it.
      const bool invalid = rtl::FindXmlInvalidChar(line, &bad, &what);
      if (invalid && bad < name.size())
        throw EkvoXSDException::CreateFmt("Caractere não permitido em XML (%s) no nome do campo.\rLinha %d", what,
                                          i + 1);
      if (!IsKnownField(name)) {
        if (tree->GetIgnoreUnknownElements()) continue;
        throw EkvoXSDException::CreateFmt("Campo inválido: %s\rLinha %d", name, i + 1);
      }
      if (invalid)
        throw EkvoXSDException::CreateFmt("Caractere não permitido em XML (%s) no valor do campo \"%s\".\rLinha %d",
                                          what, rtl::Trim(name), i + 1);
      if (current < 0) throw EkvoXSDException("Campo não pode ser gravado sem atribuir um comando antes.");
      // ExecuteCommand answers the list's count when no dataset matched, and this is noticed only
      // once a field line follows.
      if (current >= tree->DataSetList().Count())
        throw EkvoXSDException::CreateFmt(
            "Campo \"%s\" não pode ser gravado: o último comando não corresponde a nenhum DataSet.\rLinha %d",
            rtl::Trim(name), i + 1);
      WriteFieldLine(current, line);
    } catch (const EkvoXSDTx2EmptyParent&) {
      // An error already in TX2 form passes unchanged, so the prefix below is not added twice.
      throw;
    } catch (const EkvoXSDEmptyParent& e) {
      throw EkvoXSDTx2EmptyParent("Erro ao carregar o arquivo Tx2: \r\n" + e.Message());
    }
  }
}

int TKvoConvertTx2ToDataSet::ExecuteCommand(int aIndex) {
  const std::string key = GetComandsList().Names(aIndex);
  // The key splits at its first dot. A key with no action, or with one other than insert or post,
  // only selects the dataset.
  const size_t dot = key.find('.');
  const std::string name = dot == std::string::npos ? key : key.substr(0, dot);
  const std::string action = dot == std::string::npos ? std::string() : key.substr(dot + 1);
  TkvoCustomXsdDataset* tree = GetCustomXsdDataSet();
  CheckDataSetList(tree, name);
  TkvoXsdDatasetList& list = tree->DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    TKvoXSDClientDataSet* d = list.Items(i);
    // Name or XPath may match, ignoring case, and the first match in list order wins.
    if (!rtl::SameText(d->Name(), name) && !rtl::SameText(d->XPath(), name)) continue;
    if (action == "insert") d->Append();
    else if (action == "post") d->Post();
    return i;
  }
  return list.Count();
}

bool TKvoConvertTx2ToDataSet::WriteFieldLine(int aDataSetIndex, const std::string& aLine) {
  TkvoCustomXsdDataset* tree = GetCustomXsdDataSet();
  CheckDataSetList(tree, std::string());
  const size_t p = aLine.find('=');
  const std::string name = rtl::Trim(p == std::string::npos ? aLine : aLine.substr(0, p));
  // Only the first "=" separates and the value keeps its blanks: Obs=a=b sets Obs to a=b. Without
  // "=" the whole line is the name and the value is empty.
  const std::string value = p == std::string::npos ? std::string() : aLine.substr(p + 1);
  TKvoXSDClientDataSet* d = tree->DataSetList().Items(aDataSetIndex);
  // A name of 32 characters or more may have been cut by the dataset hook.
  db::TField* f = FindFieldCut(*d, name);
  if (!f) throw EkvoXSDException::CreateFmt("Campo \"%s\" não encontrado no DataSet \"%s\".", name, d->Name());
  f->SetText(value);
  return true;
}

}  // namespace kvo
