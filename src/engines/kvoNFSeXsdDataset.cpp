// kvoNFSeXsdDataset: the configured dataset tree.
#include "engines/kvoNFSeXsdDataset.h"

#include "platform/db/DB.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoHelmUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace kvo {

namespace {

// Turns one section of a mapping file into build and writing options, builds the dataset tree from
// them, and moves records between the tree and TX2 or XML. Every load ends in PopulateDataSets,
// which builds a missing tree and reads through the engine that GetConverter makes for the file
// type and supplies with the input. A stored file name outranks a stored text, so the text loads
// clear it first. The section name must be set before the mapping file, because both setters read
// the section at once.
std::string Stars() { return ";" + std::string(99, '*'); }

void CommentBlock(rtl::TStrings& aStrings, const std::string& aTitle) {
  aStrings.Add(Stars());
  aStrings.Add(";" + aTitle);
  aStrings.Add(Stars());
}

// Answers aFileName after checking that it exists (EkvoXSDFileNotFound).
rtl::TComponent* CheckedOwner(rtl::TComponent* aOwner, const std::string& aFileName) {
  // Runs inside the argument of the delegated constructor, so a missing mapping file raises before
  // any part of the object is built.
  CheckFile(aFileName);
  return aOwner;
}

}  // namespace

TkvoXSDDataset::TkvoXSDDataset(rtl::TComponent* AOwner)
    : TkvoCustomXsdDataset(AOwner), FHandlerList(std::make_unique<TkvoXsdClientDatasetHandlerList>()) {
  SetOnBeforeReadRecord([this](TKvoXSDClientDataSet* d) { DefaultBeforeReadRecord(d); });
  DoCreate();
}

TkvoXSDDataset::TkvoXSDDataset(rtl::TComponent* AOwner, const std::string& aMappingFile,
                               const std::string& aConfigSection, bool ACreateDatasets)
    : TkvoXSDDataset(CheckedOwner(AOwner, aMappingFile)) {
  // Section first: SetMappingFileName reads the section too and would raise on an empty name.
  // While no mapping file is known, this call only stores the name.
  SetConfigSection(aConfigSection);
  SetMappingFileName(aMappingFile);
  ReadConfigSection();
  if (ACreateDatasets) CreateXSDDataset();
  SetOnBeforeReadRecord([this](TKvoXSDClientDataSet* d) { DefaultBeforeReadRecord(d); });
  DoCreate();
}

TkvoXSDDataset::~TkvoXSDDataset() {
  // The engine was created with this object as its dataset, so it goes first, while the tree is
  // still whole; the base class is taken down after this body.
  FConverter.reset();
  FHandlerList.reset();
  DoDestroy();
}

void TkvoXSDDataset::SetConfigSection(const std::string& aValue) {
  FConfigSection = aValue;
  ReadConfigSection();
}

void TkvoXSDDataset::SetMappingFileName(const std::string& aValue) {
  // The base call comes first, so that the mapping table may already hold this file's profile and
  // ReadConfigSection can use it instead of opening the file again.
  TkvoCustomXsdDataset::SetMappingFileName(aValue);
  ReadConfigSection();
}

void TkvoXSDDataset::ReadConfigSection() {
  if (FConfigSection.empty()) throw EkvoXSDException("Propriedade ConfigSection não configurada.");
  const std::string mapping = GetMappingFileName();
  if (mapping.empty()) return;  // nothing to read before the mapping file is known
  // The profile the mapping table was loaded from, when it is this file's.
  std::unique_ptr<rtl::TIniFile> own;
  const rtl::TIniFile* profile = GetMapping().FileName() == mapping ? GetMapping().Ini() : nullptr;
  if (!profile) profile = (own = std::make_unique<rtl::TIniFile>(mapping)).get();
  const rtl::TIniFile& ini = *profile;
  const std::string& s = FConfigSection;
  if (!ini.SectionExists(s)) return;
  TkvoHelmUtils utils;
  // XsdFile is taken relative to the mapping file's folder: for a mapping file in prov/, the value
  // nfse.xsd gives the expanded folder followed by nfse.xsd.
  SetXsdFile(utils.ExpandPath(rtl::ExtractFilePath(mapping)) + ini.ReadString(s, "XsdFile", ""));
  rtl::TStringList ignored;
  ignored.SetDelimiter(';');
  ignored.SetDelimitedText(ini.ReadString(s, "IgnoredXPaths", ""));
  SetIgnoredXPaths(ignored);
  FXSDElementName = ini.ReadString(s, "XSDElementName", "");
  SetXMLHeader(ini.ReadString(s, "XMLHeader", ""));
  FXSDStartNode = ini.ReadString(s, "XSDStartNode", "");
  SetUseNamespacePrefixes(ini.ReadInteger(s, "UseNamespacePrefixes", 0) != 0);
  rtl::TStringList attributes;
  // One line per attribute: the value a=1;b=2 becomes the two lines a=1 and b=2.
  attributes.SetText(rtl::StringReplace(ini.ReadString(s, "RootAttributes", ""), ";", "\r\n", {rtl::rfReplaceAll}));
  SetRootAttributes(attributes);
  // Falls back to the element name, so FXSDElementName must have been read before this line.
  SetFieldNamesSection(ini.ReadString(s, "FieldNamesSection", FXSDElementName));
  SetIgnoreUnknownElements(ini.ReadInteger(s, "IgnoreUnknownElements", 0) != 0);
}

void TkvoXSDDataset::SetFileName(const std::string& aValue) {
  if (aValue == FFilename) return;
  TkvoHelmUtils utils;
  const std::string expanded = utils.ExpandPath(aValue);
  if (!rtl::FileExists(expanded)) throw EkvoXSDException::CreateFmt("Arquivo não encontrado: \"%s\"", aValue);
  FFilename = expanded;
}

void TkvoXSDDataset::SetFileType(TkvoFileType aValue) {
  if (aValue == FFileType) return;
  FConverter.reset();
  FFileType = aValue;
}

// Sets the output flag of each value field from the current record. The casts are kept per dataset
// in FValueFields; a changed field count triggers a new scan, and so does an empty list, so a
// dataset without value fields is scanned on every call.
void TkvoXSDDataset::DefaultBeforeReadRecord(TKvoXSDClientDataSet* aDataSet) {
  TValueFields& known = FValueFields[aDataSet];
  if (known.FieldCount != aDataSet->FieldCount() || known.Fields.empty()) {
    known.FieldCount = aDataSet->FieldCount();
    known.Fields.clear();
    for (db::TField* f : aDataSet->Fields()) {
      if (dynamic_cast<TKvoHandleField*>(f) || dynamic_cast<TKvoFieldLink*>(f)) continue;
      if (auto* x = dynamic_cast<IkvoXSDField*>(f)) known.Fields.emplace_back(f, x);
    }
  }
  for (const auto& [f, x] : known.Fields) {
    const rtl::TStringList& paths = x->GetXPath();
    // Only the first XPath counts for the mandatory test. An empty field with no XPath is left
    // out; an empty one whose first XPath is mandatory is still written.
    x->SetGenerateFieldInXML(!f->Text().empty() || (paths.Count() > 0 && GetMapping().IsMandatoryTag(paths.Strings(0))));
  }
}

void TkvoXSDDataset::CreateXsdDataSet(const std::string& aElementName) {
  // The lists hold raw field pointers keyed by dataset address, and a new dataset may get an old
  // address, so they are dropped before the build.
  FValueFields.clear();
  TkvoCustomXsdDataset::CreateXsdDataSet(aElementName);
}

TkvoConvertFactory* TkvoXSDDataset::GetConverter() {
  if (!FConverter) {
    FConverter = TkvoConvertFactory::GetActionFactory(FFileType, this);
    if (!FConverter) throw EkvoXSDException("O tipo de arquivo ftRec não possui conversor.");
  }
  // Runs on each call, not just when the engine is made. A file name wins over FFileContent, and a
  // file is handed over every time, even for AsXML.
  if (!FFilename.empty()) FConverter->SetFileName(FFilename);
  // The same text again would give the engine the same input: skip the work.
  // The engine forgets its text when it reads a file, so a text that follows
  // a file is always handed over.
  else if (FConverter->FileContentText() != FFileContent || FFileContent.empty()) FConverter->SetFileContent(FFileContent);
  return FConverter.get();
}

void TkvoXSDDataset::PopulateDataSets() {
  if (!DataSetsGerados()) CreateXSDDataset();
  GetConverter()->PopulaDataSet();
}

void TkvoXSDDataset::CreateXSDDataset() {
  SetStartNode(FXSDStartNode);
  CreateXsdDataSet(FXSDElementName);
}

void TkvoXSDDataset::LoadFromTx2(const std::string& Tx2FileName) {
  if (!rtl::FileExists(Tx2FileName))
    throw EkvoXSDException::CreateFmt("O arquivo TX2 \"%s\" não foi encontrado.", Tx2FileName);
  SetFileType(ftTx2);
  SetFileName(Tx2FileName);
  PopulateDataSets();
}

void TkvoXSDDataset::LoadFromTx2Content(const std::string& aTx2Content) {
  if (aTx2Content.empty()) throw EkvoXSDException("Conteúdo TX2 não informado.");
  SetFileType(ftTx2);
  // A text load reads the text, not a file named by an earlier load.
  FFilename.clear();
  SetFileContent(aTx2Content);
  PopulateDataSets();
}

void TkvoXSDDataset::LoadFromXMLFile(const std::string& XMLFileName) {
  if (!rtl::FileExists(XMLFileName))
    throw EkvoXSDException::CreateFmt("O arquivo XML \"%s\" não foi encontrado.", XMLFileName);
  SetFileType(ftXml);
  SetFileName(XMLFileName);
  PopulateDataSets();
}

void TkvoXSDDataset::LoadFromXMLContent(const std::string& XML) {
  if (XML.empty()) throw EkvoXSDException("XML não informado.");
  SetFileType(ftXml);
  // Needed because GetConverter would otherwise pick the file of an earlier load over this text.
  FFilename.clear();
  SetFileContent(XML);
  PopulateDataSets();
}

std::string TkvoXSDDataset::AsXML() {
  if (!DataSetsGerados()) CreateXSDDataset();
  return GetConverter()->GeraXMLEnvio();
}

TkvoXsdClientDatasetHandler* TkvoXSDDataset::DataSetByName(const std::string& DataSetName) {
  TKvoXSDClientDataSet* d = GetDataSetByName(DataSetName);
  if (!d) throw EkvoXSDException::CreateFmt("DataSet %s não foi encontrado", DataSetName);
  return FHandlerList->Load(d);
}

void TkvoXSDDataset::GenerateMapping(rtl::TStrings& aStrings) {
  if (!DataSetsGerados()) throw EkvoXSDException("Datasets não foram gerados");
  aStrings.Clear();
  CommentBlock(aStrings, "        ARQUIVO DE MAPEAMENTO");
  aStrings.Add("");
  CommentBlock(aStrings, "Configurações para a geração do XML");
  aStrings.Add("[XML]");
  aStrings.Add("XSDElementName=" + FXSDElementName);
  // Only the file name is written, since ReadConfigSection puts the mapping file's folder in front
  // of it.
  aStrings.Add("XSDFile=" + rtl::ExtractFileName(GetXsdFile()));
  aStrings.Add("XSDStartNode=" + FXSDStartNode);
  rtl::TStringList ignored;
  ignored.Assign(GetIgnoredXPaths());
  ignored.SetDelimiter(';');
  aStrings.Add("IgnoredXPaths=" + ignored.DelimitedText());
  // This and the next two keys are written with the values ReadConfigSection assumes when they are
  // absent, not with the tree's current settings.
  aStrings.Add("UseNamespacePrefixes=0");
  aStrings.Add("XMLHeader=");
  aStrings.Add("RootAttributes=");
  aStrings.Add("");
  CommentBlock(aStrings, "Nomes dos comandos para os respectivos datasets (para uso nos arquivos TX2)");
  aStrings.Add("[comandos]");
  TkvoXsdDatasetList& list = DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    const std::string n = list.Items(i)->Name();
    // The first dataset gets the bare commands, the others add their name in capitals: datasets
    // Rps and Item give Rps.Insert=INCLUIR and Item.Insert=INCLUIRITEM.
    const std::string suffix = i == 0 ? std::string() : rtl::UpperCase(n);
    aStrings.Add(n + ".Insert=INCLUIR" + suffix);
    aStrings.Add(n + ".Post=SALVAR" + suffix);
  }
  aStrings.Add("");
  CommentBlock(aStrings, "Nomes dos Campos do XML");
  aStrings.Add("[" + (list.Count() > 0 ? list.Items(0)->Name() : std::string()) + "]");
  for (int i = 0; i < list.Count(); ++i) {
    for (db::TField* f : list.Items(i)->Fields()) {
      if (dynamic_cast<TKvoHandleField*>(f) || dynamic_cast<TKvoFieldLink*>(f)) continue;
      auto* x = dynamic_cast<IkvoXSDField*>(f);
      const std::string path = x && x->GetXPath().Count() > 0 ? x->GetXPath().Strings(0) : std::string();
      aStrings.Add(rtl::Format("%s=%s", {f->FieldName(), path}));
    }
  }
}

}  // namespace kvo
