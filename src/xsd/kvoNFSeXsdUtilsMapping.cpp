/*
 * Loads mapping INI files into immutable parsed forms held by shared pointer, and answers lookups
 * from them. LoadMapping reads the text, takes a matching parsed form from the process-wide cache
 * or builds one with Parse, and hangs it on the object. Finding a field name or a mandatory tag
 * then goes through hash maps, while the dataset is filled only when Table is called. FTableFilled
 * tells IsEmpty and ReadSectionValues whether to read the parsed entries or the dataset.
 */
#include "xsd/kvoNFSeXsdUtilsMapping.h"

#include <mutex>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/LruTable.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"

namespace kvo {

namespace {

constexpr const char* kSectionField = "Section";
constexpr const char* kNameField = "Name";
constexpr const char* kValueField = "Value";
constexpr int kSectionWidth = 100;
constexpr int kNameWidth = 512;
constexpr int kValueWidth = 512;

std::string Cut(const std::string& aText, int aWidth) {
  return std::string(rtl::Utf8Left(aText, static_cast<std::size_t>(aWidth)));
}

// The NUL between the parts keeps pairs apart that would join to the same text: "ab" with "c" and
// "a" with "bc" give different keys.
std::string IndexKey(const std::string& aSection, const std::string& aText) {
  std::string key = aSection;
  key += '\0';
  key += aText;
  return key;
}

}  // namespace

struct TkvoMappingFile::TParsed {
  std::string Text;  // the decoded text it was parsed from
  std::shared_ptr<const rtl::TIniFile> Ini;
  struct TEntry {
    std::string Section, Name, Value;
  };
  std::vector<TEntry> Entries;
  // The first key for a section and a value, and the first value for a
  // mandatory-tag key: lookups run once per field of a tree, so they must
  // not scan the entries.
  std::unordered_map<std::string, std::string> KeyByValue;
  std::unordered_map<std::string, std::string> Mandatory;
  std::string Fingerprint;
};

namespace {

using TParsedPtr = std::shared_ptr<const TkvoMappingFile::TParsed>;

// Lock guards Table only. The parsed forms are const, so a caller that has copied a shared pointer
// out can go on reading it after the lock is released.
struct TMappingCache {
  std::mutex Lock;
  rtl::TLruTable<TParsedPtr> Table{16};
};

TMappingCache& Cache() {
  static TMappingCache* cache = new TMappingCache;  // never destroyed: used until the process ends
  return *cache;
}

TParsedPtr Parse(std::string aText, const std::string& aFileName) {
  auto parsed = std::make_shared<TkvoMappingFile::TParsed>();
  parsed->Ini = rtl::TIniFile::FromText(aText, aFileName);
  // The text moves only after the profile has been built from it; LoadMapping later compares it
  // with the file's current content.
  parsed->Text = std::move(aText);
  const rtl::TIniFile& ini = *parsed->Ini;
  rtl::TStringList sections;
  ini.ReadSections(sections);
  rtl::TStringList lines;
  for (int s = 0; s < sections.Count(); ++s) {
    const std::string& section = sections.Strings(s);
    ini.ReadSectionValues(section, lines);
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string& line = lines.Strings(i);
      // The first equals sign splits the line, so "a=b=c" gives name "a" and value "b=c". A line
      // without one becomes a name with an empty value.
      const std::size_t eq = line.find('=');
      TkvoMappingFile::TParsed::TEntry e{Cut(section, kSectionWidth),
                                         Cut(eq == std::string::npos ? line : line.substr(0, eq), kNameWidth),
                                         Cut(eq == std::string::npos ? std::string() : line.substr(eq + 1), kValueWidth)};
      // The first entry wins, as a scan of the table in file order would find it.
      parsed->KeyByValue.emplace(IndexKey(e.Section, e.Value), e.Name);
      if (e.Section == kMappingMandatorySection) parsed->Mandatory.emplace(e.Name, e.Value);
      for (const std::string* t : {&e.Section, &e.Name, &e.Value}) {
        // Each text is preceded by its length in bytes, so neighbouring fields can't run together:
        // section "XML", name "a" and an empty value add "3:XML1:a0:".
        parsed->Fingerprint += std::to_string(t->size());
        parsed->Fingerprint += ':';
        parsed->Fingerprint += *t;
      }
      // Moving the entry empties its strings, so this must stay after the maps and the fingerprint
      // have read them.
      parsed->Entries.push_back(std::move(e));
    }
  }
  return parsed;
}

const std::string kNoText;

}  // namespace

TkvoMappingFile::TkvoMappingFile() = default;

TkvoMappingFile::~TkvoMappingFile() = default;

void TkvoMappingFile::ClearCache() {
  TMappingCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Table.Clear();
}

std::size_t TkvoMappingFile::CacheCapacity() {
  TMappingCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.Lock);
  return c.Table.Capacity();
}

void TkvoMappingFile::SetCacheCapacity(std::size_t aFiles) {
  TMappingCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Table.SetCapacity(aFiles);
}

// The reference points into the parsed form this object holds, or to kNoText when there is none.
// Copy the text if it must outlast the next LoadMapping or the object.
const std::string& TkvoMappingFile::Fingerprint() const noexcept { return FParsed ? FParsed->Fingerprint : kNoText; }

// The pointer stays owned by the parsed form. LoadMapping clears the file name first and sets it
// last, so a failed load gives null here.
const rtl::TIniFile* TkvoMappingFile::Ini() const noexcept { return FFileName.empty() || !FParsed ? nullptr : FParsed->Ini.get(); }

TkvoDataSet& TkvoMappingFile::Table() const {
  if (!FDataset) {
    auto table = std::make_unique<TkvoDataSet>();
    table->FieldDefs().Add(kSectionField, db::ftString, kSectionWidth);
    table->FieldDefs().Add(kNameField, db::ftString, kNameWidth);
    table->FieldDefs().Add(kValueField, db::ftString, kValueWidth);
    table->CreateDataSet();
    FDataset = std::move(table);
  }
  // A new object starts with the flag true and gets an empty table without a fill; LoadMapping
  // sets it to false, so the next call here copies the entries.
  if (!FTableFilled) {
    FTableFilled = true;
    TkvoDataSet& table = *FDataset;
    // The dataset object is reused between loads, so the records of the previous file have to go
    // first.
    table.EmptyDataSet();
    if (FParsed) {
      for (const TParsed::TEntry& e : FParsed->Entries) {
        table.Append();
        // The table's own three fields, in the order they were defined.
        table.Fields()[0]->SetAsString(e.Section);
        table.Fields()[1]->SetAsString(e.Name);
        table.Fields()[2]->SetAsString(e.Value);
        table.Post();
      }
    }
  }
  return *FDataset;
}

void TkvoMappingFile::LoadMapping(const std::string& aFileName) {
  FFileName.clear();
  FLastLoadCached = false;
  try {
    // A missing file is an empty profile, as the INI reader gives.
    std::string text = rtl::FileExists(aFileName) ? rtl::ReadTextFile(aFileName) : std::string();
    TParsedPtr parsed;
    TMappingCache& c = Cache();
    {
      std::lock_guard<std::mutex> lock(c.Lock);
      // The pointer from Touch refers to a slot inside the table, so the shared pointer is copied
      // while the lock is held. The copy keeps the parsed form alive even if the slot is evicted
      // later.
      if (TParsedPtr* hit = c.Table.Touch(aFileName)) parsed = *hit;
    }
    if (parsed && parsed->Text != text) parsed.reset();  // compared outside the lock
    FLastLoadCached = parsed != nullptr;
    if (!parsed) {
      // Parsing runs without the lock, so a slow file doesn't hold up other loads. Two threads
      // that miss together each parse the file and keep their own result.
      parsed = Parse(std::move(text), aFileName);
      std::lock_guard<std::mutex> lock(c.Lock);
      c.Table.Put(aFileName, parsed);
    }
    FParsed = std::move(parsed);
    FTableFilled = false;
    FFileName = aFileName;
  } catch (...) {
    // The cause is dropped on purpose: callers show this one message.
    FParsed.reset();
    // With no parsed form and the flag false, IsEmpty answers true and the next Table call empties
    // any records left from an earlier load.
    FTableFilled = false;
    throw EkvoXSDException("Erro ao carregar arquivo de Mapping.");
  }
}

std::string TkvoMappingFile::FindFieldNameByXpath(const std::string& aDatasetName, const std::string& aXpath) const {
  if (!FParsed) return std::string();
  auto it = FParsed->KeyByValue.find(IndexKey(aDatasetName, aXpath));
  return it == FParsed->KeyByValue.end() ? std::string() : it->second;
}

// Until the dataset is filled the parsed entries answer, so asking doesn't build the table.
// Afterwards the dataset answers, and a missing one, as in an object never loaded, counts as
// empty.
bool TkvoMappingFile::IsEmpty() const {
  if (!FTableFilled) return !FParsed || FParsed->Entries.empty();
  return !FDataset || FDataset->IsEmpty();
}

void TkvoMappingFile::ReadSectionValues(const std::string& aSection, rtl::TStrings& aStrings) const {
  aStrings.Clear();
  if (!FTableFilled) {
    if (FParsed)
      for (const TParsed::TEntry& e : FParsed->Entries)
        if (e.Section == aSection) aStrings.Add(e.Name + "=" + e.Value);
    return;
  }
  // From here the filled dataset is the source. The loop moves its cursor and leaves it at the
  // end, although the method is const.
  if (!FDataset) return;
  db::TField* section = FDataset->FieldByName(kSectionField);
  db::TField* name = FDataset->FieldByName(kNameField);
  db::TField* value = FDataset->FieldByName(kValueField);
  for (FDataset->First(); !FDataset->Eof(); FDataset->Next())
    if (section->AsString() == aSection) aStrings.Add(name->AsString() + "=" + value->AsString());
}

// The map keeps the first value of a repeated key, so a tag listed as false and later as true is
// not mandatory. An unknown tag isn't either.
bool TkvoMappingFile::IsMandatoryTag(const std::string& aXpath) const {
  if (!FParsed) return false;
  auto it = FParsed->Mandatory.find(aXpath);
  return it != FParsed->Mandatory.end() && rtl::SameText(it->second, "true");
}

}  // namespace kvo
