// kvoNFSeXsdCustomDataset, writer half: the engine base and the XML writer.
#include "engines/kvoNFSeXsdCustomDatasetWriter.h"

#include <algorithm>
#include <set>

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

namespace {

// Raised when the walk along a path can neither find nor create the node of a step, or when the
// located path has fewer steps than the field's own path.
constexpr const char* kUnknownError = "Erro desconhecido na geração do XML";
// A value that both starts and ends with these marks becomes a CDATA section, without the marks,
// when it belongs to the last step of a path.
constexpr const char* kCDataOpen = "<![CDATA[";
constexpr const char* kCDataClose = "]]>";

// Splits at every "/", keeping empty steps.
std::vector<std::string> SplitSteps(const std::string& aPath) {
  // The result holds at least one step: "a/b" gives "a" and "b", "/a" gives an empty step and "a",
  // and an empty path gives one empty step. The walks compare steps by index, so dropping empty
  // ones would shift the two lists against each other.
  std::vector<std::string> r;
  size_t start = 0;
  for (;;) {
    const size_t p = aPath.find('/', start);
    if (p == std::string::npos) {
      r.push_back(aPath.substr(start));
      return r;
    }
    r.push_back(aPath.substr(start, p - start));
    start = p + 1;
  }
}


// Handle and link fields hold no text of their own for the XML: the first are skipped by
// WriteDataSet, the second lead to a child data set.
bool IsValueField(db::TField* aField) {
  return dynamic_cast<TKvoHandleField*>(aField) == nullptr && dynamic_cast<TKvoFieldLink*>(aField) == nullptr;
}

}  // namespace

TkvoConvertFactory::TkvoConvertFactory(TkvoCustomXsdDataset* aCustomXsdDataset)
    : FMapping(std::make_unique<TkvoMappingFile>()),
      FComandsList(std::make_unique<TkvoXsdStringList>()),
      FFieldsList(std::make_unique<rtl::TStringList>()),
      FCustomXsdDataSet(aCustomXsdDataset) {}

TkvoConvertFactory::~TkvoConvertFactory() = default;

// The result belongs either to the tree or to this object, depending on what LoadMappingLists
// decided last, so the reference must not outlive either of them.
TkvoMappingFile& TkvoConvertFactory::GetMapping() const {
  return FMappingOfTree && FCustomXsdDataSet ? FCustomXsdDataSet->GetMapping() : *FMapping;
}

// Without a tree or a mapping file name the call returns early and leaves both lists and the
// chosen table as they were.
void TkvoConvertFactory::LoadMappingLists() {
  TkvoCustomXsdDataset* tree = FCustomXsdDataSet;
  if (!tree || tree->GetMappingFileName().empty()) return;
  // The tree's own table when it holds this file; the file is read again only otherwise.
  const TkvoMappingFile* mapping = &tree->GetMapping();
  // The tree's table counts only if it was loaded from the file now named and has its contents;
  // after a change of the file name it would give the sections of the old file.
  FMappingOfTree = mapping->FileName() == tree->GetMappingFileName() && mapping->Ini();
  if (!FMappingOfTree) {
    FMapping->LoadMapping(tree->GetMappingFileName());
    mapping = FMapping.get();
  }
  mapping->ReadSectionValues(MAPPING_COMANDOS, *FComandsList);
  // Without a main data set the section name is empty and the read goes ahead with it.
  const std::string section = tree->DsPrincipal() ? tree->DsPrincipal()->Name() : std::string();
  mapping->ReadSectionValues(section, *FFieldsList);
  // The whole text is lowered, so the values lose their case as well as the keys. Code that
  // compares against these lists has to use lower case on both sides.
  FComandsList->SetText(rtl::LowerCase(FComandsList->Text()));
  FFieldsList->SetText(rtl::LowerCase(FFieldsList->Text()));
}

void TkvoConvertFactory::LoadFromDataset(db::TDataSet* /*aDataset*/) {
  throw EkvoXSDException::CreateFmt("Operação LoadFromDataset não disponível em %s.", ClassName());
}

// The checks run from the general to the particular, and each relies on the one before it: the
// tree must exist before it is asked for its data sets, and those must be generated before the
// list is read. An empty name asks for the general checks only.
void TkvoConvertFactory::CheckDataSetList(TkvoCustomXsdDataset* aTree, const std::string& aName) {
  if (!aTree) throw EkvoXSDException("Lista de datasets não está criada ou atribuída.");
  if (!aTree->DataSetsGerados()) throw EkvoXSDException("Datasets não foram gerados.");
  TkvoXsdDatasetList& list = aTree->DataSetList();
  if (list.Count() == 0) throw EkvoXSDException("Não há datasets na lista.");
  if (aName.empty()) return;
  for (int i = 0; i < list.Count(); ++i) {
    TKvoXSDClientDataSet* d = list.Items(i);
    // A name may be given as the data set's name or as its XPath, in any letter case.
    if (rtl::SameText(d->Name(), aName) || rtl::SameText(d->XPath(), aName)) return;
  }
  if (!aTree->GetIgnoreUnknownElements())
    throw EkvoXSDException::CreateFmt("DataSet \"%s\" não encontrado na lista.", aName);
}

void TkvoConvertFactory::SetNodeAttribute(TkvoXPath& /*aXPath*/, const std::string& aName, const std::string& aValue,
                                          xml::TXmlNode aNode) {
  aNode.SetAttribute(aName, aValue);
}

// Decides which fields of the current record go into the XML. A handler on the tree replaces the
// default entirely: the flags are then whatever the handler leaves in them, since the loop below
// that turns them on is not reached.
void TkvoConvertFactory::BeforeReadRecord(TKvoXSDClientDataSet* aDataSet) {
  if (FCustomXsdDataSet) {
    TkvoXsdDataSetNotifyEvent ev = FCustomXsdDataSet->GetOnBeforeReadRecord();
    if (ev) {
      ev(aDataSet);
      return;
    }
  }
  for (int i = 0; i < aDataSet->FieldCount(); ++i) {
    db::TField* f = aDataSet->Fields()[i];
    if (!IsValueField(f)) continue;
    // The flag sits on the field, not on the record, so it is turned on again for each record;
    // otherwise a field switched off for one record would stay off for the following ones.
    if (auto* x = dynamic_cast<IkvoXSDField*>(f)) x->SetGenerateFieldInXML(true);
  }
}

// Picks which of a field's paths is written. Without a handler the caller's index stays as it is
// and two or more paths are an error, because nothing could choose between them. With a handler,
// the index it leaves must exist: for two paths 0 and 1 pass, while -1 and 2 each raise their own
// error.
void TkvoConvertFactory::ChooseXPath(db::TField* aField, int& aChosenPath) {
  // The walk names the XSD side of the field it is writing; a cross cast costs more than the rest of the call.
  auto* x = aField == FChoosingField ? FChoosingXsd : dynamic_cast<IkvoXSDField*>(aField);
  // A field without an XSD side counts as having no path, so any index a handler returns for it is
  // refused.
  const int count = x ? x->GetXPath().Count() : 0;
  TkvoXsdBeforeGenerateNode ev = FCustomXsdDataSet ? FCustomXsdDataSet->GetOnBeforeGenerateNode() : nullptr;
  if (!ev) {
    if (count >= 2) throw EkvoXSDException::CreateFmt("Campo \"%s\" possui mais de um XPath.", aField->FieldName());
    return;
  }
  ev(aField, aChosenPath);
  if (aChosenPath == -1)
    throw EkvoXSDException::CreateFmt("XPath não escolhido para o campo \"%s\".", aField->FieldName());
  if (aChosenPath < 0 || aChosenPath > count - 1)
    throw EkvoXSDException::CreateFmt("XPath escolhido para o campo \"%s\" inexistente.", aField->FieldName());
}

// Builds the text to send. A small document with only the root element is parsed first; its
// namespaces and attributes are then set up, WriteDataSet walks the main data set and its links,
// and the result is the header followed by the tree. With FUseNodeIndex the tree is made of shadow
// nodes and written by ShadowXml; otherwise the nodes are added to the DOM document itself.
std::string TkvoConvertFactory::GeraXMLEnvio() {
  // Must come before the tree is dereferenced in the next line: it throws if there is no tree, if
  // the data sets were not generated or if the list is empty.
  CheckDataSetList(FCustomXsdDataSet, std::string());
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  TkvoXPath doc;
  const std::string root = tree.DsPrincipal()->Name();
  const std::string ns = tree.ObterNamespaceDoXPath(root);
  std::string prefix, decl;
  if (tree.GetUseNamespacePrefixes()) {
    // The default namespace stays unprefixed: "default" names it only in selections.
    prefix = tree.ObterPrefixoDoNode(root, true);
    decl = rtl::Format(" %s=\"%s\"", {tree.MainSchemaDeclaration(ns), ns});
  } else {
    decl = rtl::Format(" xmlns=\"%s\"", {ns});
  }
  // A main schema without a namespace must not leave a declaration on the root.
  if (rtl::Trim(decl) == NONAMESPACE) decl.clear();
  // With a root "A", the namespace "u" and no prefixes, the parsed text is <A xmlns="u"/>.
  doc.SetXml(rtl::Format("<%s%s%s/>", {prefix, root, decl}));

  // Selection prefixes: every namespace the tree uses, the default one as "default".
  std::string declarations;
  // ClearRun does not touch this map, so it can be filled before ResetIndex is called; PlainSteps
  // later keeps pointers to its values, which is why it must stay unchanged during the walk.
  FSelectionNamespaces.clear();
  const rtl::TStringList& used = tree.GetUsedNamespaces();
  for (int i = 0; i < used.Count(); ++i) {
    std::string name = used.Names(i);
    const std::string value = used.ValueFromIndex(i);
    // In XPath 1.0 a name without a prefix matches only elements in no namespace, so the default
    // namespace needs a prefix to be selectable. An entry "xmlns" is thus declared as
    // "xmlns:default" and stored here under "default".
    if (name == "xmlns") name = "xmlns:default";
    declarations += " " + name + "=" + value;
    if (rtl::StartsStr("xmlns:", name)) FSelectionNamespaces[name.substr(6)] = rtl::StringReplace(value, "\"", "", {rtl::rfReplaceAll});
  }
  doc.AddNameSpace(rtl::Trim(declarations));

  doc.SelectSingleNode("*");
  xml::TXmlNode rootNode = doc.SelectedNode();
  // Needs the parsed root, whose namespace and local name become the key of the shadow root. It
  // also empties the tables of the previous run, so nothing may be put into them before this call.
  ResetIndex(doc);
  if (FUseNodeIndex) {
    // The index path writes its own document, starting from the parsed root.
    FShadowRootName = rootNode.NodeName();
    // Nodes point to their names instead of holding them; the root has no path step to point to,
    // so its name is kept in a member.
    FShadowRoot->Name = &FShadowRootName;
    for (const xml::TXmlNode& a : rootNode.Attributes()) {
      const std::string name = a.NodeName();
      if (name == "xmlns" || rtl::StartsStr("xmlns:", name)) {
        // An empty prefix stands for the default namespace, here and in the later lookups.
        FShadowRoot->Extra().NsDefs.emplace_back(name == "xmlns" ? std::string() : name.substr(6), a.Text());
      } else {
        TShadowExtra::TAttr attr;
        attr.Prefix = a.Prefix();
        attr.Local = a.LocalName();
        attr.Href = a.NamespaceURI();
        attr.HasNs = !attr.Href.empty();
        attr.Value = a.Text();
        FShadowRoot->Extra().Attrs.push_back(std::move(attr));
      }
    }
  }
  const rtl::TStringList& attrs = tree.GetRootAttributes();
  for (int i = 0; i < attrs.Count(); ++i) {
    const std::string name = attrs.Names(i);
    const std::string value = rtl::StringReplace(attrs.ValueFromIndex(i), "\"", "", {rtl::rfReplaceAll});
    if (FUseNodeIndex) ShadowSetAttribute(FShadowRoot, name, value);
    else SetNodeAttribute(doc, name, value, rootNode);
    // Attribute steps of a path are looked up in this list by plain name. Prefixed names and
    // namespace declarations stay out, as an unprefixed "@name" would not select them.
    if (name.find(':') == std::string::npos && name != "xmlns") FShadowRoot->Extra().Attributes.push_back(name);
  }
  doc.SelectSingleNode("*");
  std::string result;
  try {
    WriteDataSet(tree.DsPrincipal(), doc, std::string());
    result = tree.GetXMLHeader();
    if (FUseNodeIndex) {
      // The text's size is known but for escapes: one allocation instead of a doubling string.
      size_t size = result.size() + FShadowText.size() + 2;
      // The constants count the markup: "<abc></abc>" has 2 * 3 + 5 = 11 characters, a declaration
      // such as xmlns:p="u" needs 10 besides prefix and address, and an attribute at most 5
      // besides its names and value. The document node has no name and is not written.
      for (const TShadowNode& n : FShadowNodes) {
        if (!n.Name) continue;
        size += 2 * n.Name->size() + 5;
        if (n.Ex) {
          for (const auto& d : n.Ex->NsDefs) size += d.first.size() + d.second.size() + 10;
          for (const TShadowExtra::TAttr& a : n.Ex->Attrs) size += a.Prefix.size() + a.Local.size() + a.Value.size() + 5;
        }
      }
      // One part in 32 is added for characters that grow when escaped; if that is not enough, the
      // string grows as usual.
      result.reserve(size + size / 32);
      ShadowXml(FShadowRoot, result);
      result += "\r\n";
    } else {
      result += doc.Xml();
    }
  } catch (...) {
    // The run's tables point into each other and to fields of the tree, so they are emptied on
    // failure too before the exception goes on.
    ClearRun();
    throw;
  }
  FShadowNodes.clear();
  // Only now, because ShadowXml still reads names, nodes and the text buffer.
  ClearRun();
  return result;
}

// Writes the records of one data set and, through link fields, those of its children by calling
// itself. The fields go out in the order the data set lists them, so that order decides the order
// in which new elements appear. aFrom names the data set that a bidirectional link was followed
// from.
void TkvoConvertFactory::WriteDataSet(TKvoXSDClientDataSet* aDataSet, TkvoXPath& aXPath, std::string aFrom) {
  if (!aDataSet) throw EkvoXSDException("DataSet deve estar instanciado.");
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  // A record's element takes the next position among the records (of the
  // same master record) that wrote something: a record that writes nothing
  // leaves no element and takes no position.
  const bool positioned = !aDataSet->XPath().empty();
  auto saved = FRecordPosition.find(aDataSet);
  // The same data set may already be in the middle of a walk further up the call chain; its
  // position is put back at the end. Positions start at 1, so 0 means that there was none.
  const int savedPosition = saved == FRecordPosition.end() ? 0 : saved->second;
  int produced = 0;
  aDataSet->First();
  while (!aDataSet->Eof()) {
    // The position is provisional until the record writes something. If the second of three
    // records writes nothing, the positions are 1, 2 and 2, and the third record's element follows
    // the first's directly.
    if (positioned) FRecordPosition[aDataSet] = produced + 1;
    // A new serial makes LocatedSteps build the instance path again instead of using that of the
    // previous record.
    ++FRecordSerial;
    const uint64_t writtenBefore = FFieldsWritten;
    // Runs before the fields are visited, as the loop tests the flags that it sets.
    BeforeReadRecord(aDataSet);
    // The reference is held while child data sets are written, which adds entries to the same
    // table; the table therefore must not move its entries when it grows.
    const std::vector<TFieldInfo>& infos = FieldInfos(aDataSet);
    for (size_t i = 0; i < infos.size(); ++i) {
      const TFieldInfo& info = infos[i];
      db::TField* f = info.Field;
      if (info.IsHandle) continue;
      IkvoXSDField* x = info.Xsd;
      if (!x || x->GetXPath().Count() == 0)
        throw EkvoXSDException::CreateFmt("XPath para o campo \"%s\" está vazio.", f->FieldName());
      if (TKvoFieldLink* link = info.Link) {
        const rtl::TStringList& paths = x->GetXPath();
        // The last path of a link field names the child data set.
        const std::string target = paths.Strings(paths.Count() - 1);
        if (link->Bidirecional()) {
          // A bidirectional link whose field carries the name in aFrom is not followed back. One
          // that is followed hands this data set's own name to the calls below.
          if (rtl::SameText(f->FieldName(), aFrom)) continue;
          aFrom = aDataSet->Name();
        }
        TKvoXSDClientDataSet* child = tree.GetDataSetByXPath(target);
        // Two data sets joined through an association: its rows for the current record give the
        // handles to which the child is limited. With "A" at handle 7 and rows pairing Handle_A 7
        // with Handle_B 3 and 5, only records 3 and 5 of "B" are walked.
        if (child && !child->AssociationName().empty()) {
          try {
            TKvoXSDClientDataSet* assoc = tree.GetDataSetByName(child->AssociationName());
            if (!assoc) throw EkvoXSDException("associação não encontrada");
            db::TField* handle = aDataSet->FieldByName("Handle");
            // Nothing is filtered here if the association is itself a detail of the child, or if
            // the current record has no handle to search for.
            if (!rtl::SameText(assoc->MasterName(), child->Name()) && !handle->IsNull()) {
              const int64_t h = handle->AsLargeInt();
              const std::string masterColumn = "Handle_" + aDataSet->Name();
              assoc->SetFiltered(false);
              // The captures are copies because the data set calls the filter after this block has
              // ended.
              assoc->SetOnFilterRecord([masterColumn, h](db::TDataSet* d, bool& accept) {
                db::TField* m = d->FieldByName(masterColumn);
                accept = !m->IsNull() && m->AsLargeInt() == h;
              });
              assoc->SetFiltered(true);
              std::set<int64_t> handles;
              const std::string childColumn = "Handle_" + child->Name();
              for (assoc->First(); !assoc->Eof(); assoc->Next()) {
                db::TField* c = assoc->FieldByName(childColumn);
                if (!c->IsNull()) handles.insert(c->AsLargeInt());
              }
              // An empty restriction shows no record: the current record is linked to none.
              child->SetFiltered(false);
              child->SetOnFilterRecord([handles](db::TDataSet* d, bool& accept) {
                db::TField* c = d->FieldByName("Handle");
                accept = !c->IsNull() && handles.count(c->AsLargeInt()) > 0;
              });
              child->SetFiltered(true);
            }
          } catch (const std::exception&) {
            // The caller gets this one message for whatever std::exception occurred while
            // filtering; the inner text is not carried along.
            throw EkvoXSDException("Erro ao filtrar associação bidirecional");
          }
        }
        // A link path that matched no data set leaves child null, and the check at the top of the
        // nested call raises the error.
        WriteDataSet(child, aXPath, aFrom);
        continue;
      }
      if (!x->GetGenerateFieldInXML()) continue;
      // A handler that leaves the index alone thus gets the first path.
      int chosen = 0;
      FChoosingField = f;
      FChoosingXsd = x;
      ChooseXPath(f, chosen);
      FChoosingField = nullptr;
      WriteField(aDataSet->XPath(), x->GetXPath().Strings(chosen), f, aXPath, aDataSet);
    }
    // The counter also rises for fields written by child data sets, so a record with nothing of
    // its own but with children that wrote something still takes its position.
    if (FFieldsWritten > writtenBefore) ++produced;
    aDataSet->Next();
  }
  // Without a saved position the entry is removed, since InstancePath falls back to the record
  // number only where there is none.
  if (savedPosition > 0) FRecordPosition[aDataSet] = savedPosition;
  else FRecordPosition.erase(aDataSet);
  // An outer walk of the same data set resumes here with its old position; without a new serial it
  // could reuse the instance path built for the inner walk.
  ++FRecordSerial;
}

// Gives the path of the current record with a position at each data set's level, following the
// masters upwards. A master "A/B" at position 2 and a detail "A/B/C" at position 1 give "A/B[2]"
// plus "/C[1]", that is "A/B[2]/C[1]". A data set without an XPath adds nothing of its own.
std::string TkvoConvertFactory::InstancePath(TKvoXSDClientDataSet* aDataSet) const {
  std::string own;
  if (!aDataSet->XPath().empty()) {
    auto p = FRecordPosition.find(aDataSet);
    const int position = p == FRecordPosition.end() ? aDataSet->RecNo() : p->second;
    own = aDataSet->XPath() + "[" + std::to_string(position) + "]";
  }
  db::TDataSource* source = aDataSet->MasterSource();
  auto* master = source ? dynamic_cast<TKvoXSDClientDataSet*>(source->DataSet()) : nullptr;
  if (!master) return own;
  if (!master->XPath().empty()) own = rtl::StringReplace(own, master->XPath(), "", {rtl::rfReplaceAll});
  return InstancePath(master) + own;
}

// Each path is asked of the tree once per run. PlainSteps keeps pointers to the results, so
// entries must stay until ClearRun drops both tables together.
const TkvoConvertFactory::TNsInfo& TkvoConvertFactory::NsInfo(const std::string& aPlainPath) {
  auto it = FNsInfo.find(aPlainPath);
  if (it != FNsInfo.end()) return it->second;
  TNsInfo info;
  FCustomXsdDataSet->ObterPrefixosDoNode(aPlainPath, info.Namespace, info.SelectPrefix, info.ElementPrefix);
  return FNsInfo.emplace(aPlainPath, std::move(info)).first->second;
}

// Turns a namespace and a local name into a small number, so that finding children compares
// integers instead of strings. Numbers start at 0 in order of first use, which leaves -1 free to
// mean no key, and they hold for one run only.
int TkvoConvertFactory::ChildKey(const std::string& aNamespace, const std::string& aLocalName) {
  // One buffer for the key text: a known key costs a probe, no allocation.
  FChildKey.assign(aNamespace);
  // A line break cannot occur in an XML name, so it keeps pairs such as "a" with "bc" and "ab"
  // with "c" apart.
  FChildKey += '\n';
  FChildKey += aLocalName;
  const auto it = FKeyIds.find(FChildKey);
  if (it != FKeyIds.end()) return it->second;
  return FKeyIds.emplace(FChildKey, static_cast<int>(FKeyIds.size())).first->second;
}

// Empties everything that belongs to one run at once: field paths point to plain steps, those
// point to namespace entries, and keys have meaning only with their table. Emptying one table
// alone would leave pointers or numbers in another that no longer fit.
void TkvoConvertFactory::ClearRun() {
  FShadowNodes.clear();
  // Swapping with an empty string gives the buffer's memory back, whereas clear() may keep it.
  std::string().swap(FShadowText);
  FShadowDocument = FShadowRoot = nullptr;
  FNsInfo.clear();
  FPlainSteps.clear();
  FFieldInfos.clear();
  FRecordPosition.clear();
  FKeyIds.clear();
  FRelSteps.clear();
  FFieldPaths.clear();
  FInstanceDataSet = nullptr;
  // The nodes remembered in FHeadNodes are gone now; the new version keeps WriteFieldIndexed from
  // using them.
  ++FInstanceVersion;
  FHeadKeys.clear();
  // An exception inside ChooseXPath skips the reset in WriteDataSet, so it is done here as well.
  FChoosingField = nullptr;
}

// Starts the shadow tree with a document node that has no name and the root below it. Code that
// climbs or writes the tree recognises the document node by the missing name.
void TkvoConvertFactory::ResetIndex(TkvoXPath& aXPath) {
  ClearRun();
  FShadowNodes.emplace_back();
  FShadowDocument = &FShadowNodes.back();
  const xml::TXmlNode root = aXPath.Document().DocumentElement();
  FShadowRoot = Created(FShadowDocument, ChildKey(root.NamespaceURI(), root.LocalName()));
}

// Only enters the node in the parent's index by key; CreateShadow sets the parent, the name and
// the place in document order. Nodes are referred to by address, so the container must not move
// them when it grows.
TkvoConvertFactory::TShadowNode* TkvoConvertFactory::Created(TShadowNode* aParent, int aKey) {
  FShadowNodes.emplace_back();
  TShadowNode* n = &FShadowNodes.back();
  if (std::vector<TShadowNode*>* list = aParent->ChildrenOf(aKey)) {
    list->push_back(n);
  } else {
    aParent->Children.emplace_back(aKey, std::vector<TShadowNode*>());
    aParent->Children.back().second.push_back(n);
  }
  return n;
}

const std::vector<TkvoConvertFactory::TFieldInfo>& TkvoConvertFactory::FieldInfos(TKvoXSDClientDataSet* aDataSet) {
  auto it = FFieldInfos.find(aDataSet);
  // The casts are done once per data set. Only a different number of fields makes the list be
  // built again.
  if (it != FFieldInfos.end() && it->second.size() == static_cast<size_t>(aDataSet->FieldCount())) return it->second;
  std::vector<TFieldInfo> infos;
  for (int i = 0; i < aDataSet->FieldCount(); ++i) {
    db::TField* f = aDataSet->Fields()[i];
    infos.push_back({f, dynamic_cast<IkvoXSDField*>(f), dynamic_cast<TKvoFieldLink*>(f),
                     dynamic_cast<TKvoHandleField*>(f) != nullptr});
  }
  return FFieldInfos[aDataSet] = std::move(infos);
}

// Splits a field's path and works out, once per run, what each step needs for being found and for
// being created. A prefix that is not declared or an invalid name raises nothing here; the error
// comes when a step is actually used.
const std::vector<TkvoConvertFactory::TPlainStep>& TkvoConvertFactory::PlainSteps(const std::string& aFieldXPath) {
  static const TNsInfo kNoNsInfo;
  static const std::string kNoUri;
  auto it = FPlainSteps.find(aFieldXPath);
  if (it != FPlainSteps.end()) return it->second;
  std::vector<TPlainStep> steps;
  std::string plainPath;
  for (const std::string& step : SplitSteps(aFieldXPath)) {
    // The second test keeps a leading slash: for "/a" the first step is empty, and the path of the
    // second must be "/a", not "a".
    if (!plainPath.empty() || !steps.empty()) plainPath += '/';
    plainPath += step;
    TPlainStep p;
    p.Step = step;
    p.IsAttribute = !step.empty() && step[0] == '@';
    p.Info = &kNoNsInfo;
    p.Uri = &kNoUri;
    if (!p.IsAttribute) {
      p.Info = &NsInfo(plainPath);  // entries of the run's table stay where they are
      if (!p.Info->SelectPrefix.empty()) {
        // The prefix comes with its separator, as in "default:", while the map is keyed without
        // it.
        auto ns = FSelectionNamespaces.find(p.Info->SelectPrefix.substr(0, p.Info->SelectPrefix.size() - 1));
        if (ns == FSelectionNamespaces.end()) p.Resolved = false;
        else p.Uri = &ns->second;
      }
      // Key serves to find the element and ElementKey to enter it when it is created. If the two
      // namespaces differ, the new element is not found under Key and the walk ends with
      // kUnknownError.
      p.Key = ChildKey(*p.Uri, step);
      p.ElementKey = ChildKey(p.Info->Namespace, step);
      p.ElementName = FCustomXsdDataSet->GetUseNamespacePrefixes() && FCustomXsdDataSet->DsPrincipal()
                          ? p.Info->ElementPrefix + step
                          : step;
      p.ValidName = xml::IsValidQName(p.ElementName);
    }
    steps.push_back(std::move(p));
  }
  return FPlainSteps.emplace(aFieldXPath, std::move(steps)).first->second;
}

// Creates one missing step in the DOM. An attribute step sets the value on the parent and returns
// an empty node, so the caller selects again to get what was made. Only the last step carries the
// field's value; the elements on the way stay without text.
xml::TXmlNode TkvoConvertFactory::CreateNode(TkvoXPath& aXPath, const std::string& aPlainStep, bool aLast,
                                             const TNsInfo& aInfo, const std::string& aValue, db::TField* aField,
                                             xml::TXmlNode aParent) {
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  if (!aPlainStep.empty() && aPlainStep[0] == '@') {
    SetNodeAttribute(aXPath, aPlainStep.substr(1), aValue, aParent);
    return xml::TXmlNode();
  }
  xml::TXmlDocument& d = aXPath.Document();
  // Made in place below its parent: the binding of the parent's scope is used
  // instead of declaring the namespace on the element and dropping it again.
  xml::TXmlNode element = tree.GetUseNamespacePrefixes() && tree.DsPrincipal()
                              ? aParent.AppendElement(aInfo.ElementPrefix + aPlainStep, aInfo.Namespace)
                              : aParent.AppendElement(aPlainStep, aInfo.Namespace);
  // This test comes before the one for visibility, so a CDATA value is written for hidden fields
  // too, while plain text is written only for visible ones.
  if (aLast && rtl::StartsStr(kCDataOpen, aValue) && rtl::EndsStr(kCDataClose, aValue)) {
    std::string inner = rtl::StringReplace(aValue, kCDataOpen, "");
    inner = rtl::StringReplace(inner, kCDataClose, "");
    element.AppendChild(d.CreateCDATASection(inner));
  } else if (aLast && aField->Visible()) {
    element.SetText(aValue);
  }
  if (tree.GetUseNamespacePrefixes())
    SetNodeAttribute(aXPath, tree.MainSchemaDeclaration(aInfo.Namespace), aInfo.Namespace,
                     d.DocumentElement());
  return element;
}

// Climbs from the node to the root, so the nearest declaration wins. Null means that the prefix is
// not declared, which differs from a pointer to an empty string: that is a default namespace
// switched off by xmlns="". The pointer leads into a node's list and must be used before that list
// grows.
const std::string* TkvoConvertFactory::ShadowNamespace(const TShadowNode* aNode, const std::string& aPrefix) const {
  static const std::string kXml = xml::kXmlNamespace;
  if (aPrefix == "xml") return &kXml;
  for (const TShadowNode* n = aNode; n && n->Name; n = n->Parent)
    if (n->Ex)
      for (const auto& d : n->Ex->NsDefs)
        if (d.first == aPrefix) return &d.second;
  return nullptr;
}

// Sets a namespace declaration or an ordinary attribute on a shadow node; an existing one is
// overwritten, so repeating a declaration for each element adds nothing.
void TkvoConvertFactory::ShadowSetAttribute(TShadowNode* aNode, const std::string& aName, const std::string& aValue) {
  if (aName == "xmlns" || rtl::StartsStr("xmlns:", aName)) {
    const std::string prefix = aName == "xmlns" ? std::string() : aName.substr(6);
    if (aName != "xmlns" && !xml::IsValidNCName(prefix))
      throw xml::EXmlError("invalid namespace declaration name \"" + aName + "\"");
    for (auto& d : aNode->Extra().NsDefs) {
      if (d.first == prefix) {
        d.second = aValue;
        return;
      }
    }
    if (prefix != "xml") aNode->Extra().NsDefs.emplace_back(prefix, aValue);  // "xml" is never declared
    return;
  }
  if (!xml::IsValidQName(aName)) throw xml::EXmlError("invalid attribute name \"" + aName + "\"");
  // A prefix declared in scope puts the attribute in its namespace; otherwise
  // the whole name is the attribute's name.
  std::string prefix, local = aName;
  const std::string* href = nullptr;
  const size_t colon = aName.find(':');
  // A colon at the start or the end separates no prefix, and the name is then left whole.
  if (colon != std::string::npos && colon > 0 && colon + 1 < aName.size()) {
    href = ShadowNamespace(aNode, aName.substr(0, colon));
    if (href) {
      prefix = aName.substr(0, colon);
      local = aName.substr(colon + 1);
    }
  }
  std::vector<TShadowExtra::TAttr>& attrs = aNode->Extra().Attrs;
  for (TShadowExtra::TAttr& a : attrs) {
    // An attribute is identified by local name and namespace, not by prefix. If a and b are bound
    // to the same namespace, b:x after a:x replaces its prefix and value, as XML does not allow
    // both on one element.
    if (a.Local == local && a.HasNs == (href != nullptr) && (!href || a.Href == *href)) {
      a.Prefix = prefix;
      a.Value = aValue;
      return;
    }
  }
  TShadowExtra::TAttr a;
  a.Prefix = std::move(prefix);
  a.Local = std::move(local);
  a.HasNs = href != nullptr;
  if (href) a.Href = *href;
  a.Value = aValue;
  attrs.push_back(std::move(a));
}

TkvoConvertFactory::TShadowNode* TkvoConvertFactory::CreateShadow(TShadowNode* aParent, const TPlainStep& aStep,
                                                                  bool aLast, const std::string& aValue,
                                                                  db::TField* aField) {
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  if (aStep.IsAttribute) {
    ShadowSetAttribute(aParent, aStep.Step.substr(1), aValue);
    return nullptr;
  }
  // The checks and the namespace rules of the DOM's AppendElement: a binding
  // of the same prefix to the same namespace in scope is used, otherwise the
  // element declares its own; an element without namespace below a default
  // namespace undeclares it.
  const std::string& name = aStep.ElementName;
  const std::string& ns = aStep.Info->Namespace;
  // The name checks come before Created, so a refused name leaves no half-made node in the index.
  if (!aStep.ValidName) throw xml::EXmlError("invalid element name \"" + name + "\"");
  const size_t colon = name.find(':');
  const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
  if (!prefix.empty() && ns.empty()) throw xml::EXmlError("the prefixed element name \"" + name + "\" needs a namespace");
  if (prefix == "xml" && !ns.empty()) throw xml::EXmlError("could not declare the namespace of \"" + name + "\"");
  TShadowNode* n = Created(aParent, aStep.ElementKey);
  n->Parent = aParent;
  // Points into the cached step, which lives as long as the run, so the name is stored once
  // however many elements use it.
  n->Name = &name;
  if (!ns.empty()) {
    const std::string* inScope = ShadowNamespace(aParent, prefix);
    // Below a parent with xmlns="u", an unprefixed element in "u" declares nothing, while one in
    // "v" gets its own xmlns="v".
    if (!inScope || *inScope != ns) n->Extra().NsDefs.emplace_back(prefix, ns);
  } else {
    const std::string* scopeDefault = ShadowNamespace(aParent, std::string());
    if (scopeDefault && !scopeDefault->empty()) n->Extra().NsDefs.emplace_back(std::string(), std::string());
  }
  aParent->Ordered.push_back(n);
  if (aLast && rtl::StartsStr(kCDataOpen, aValue) && rtl::EndsStr(kCDataClose, aValue)) {
    const std::string inner = rtl::StringReplace(rtl::StringReplace(aValue, kCDataOpen, ""), kCDataClose, "");
    // The text is noted by offset and length, not by address, because the shared buffer may move
    // when it grows.
    n->TextAt = FShadowText.size();
    n->TextLength = inner.size();
    FShadowText += inner;
    n->Content = TShadowNode::kCData;
  } else if (aLast && aField->Visible() && !aValue.empty()) {
    n->TextAt = FShadowText.size();
    n->TextLength = aValue.size();
    FShadowText += aValue;
    n->Content = TShadowNode::kText;
  }
  // Declared on the root after the element is made; elements created later find the binding in
  // scope and need none of their own.
  if (tree.GetUseNamespacePrefixes()) ShadowSetAttribute(FShadowRoot, tree.MainSchemaDeclaration(ns), ns);
  return n;
}

namespace {

}  // namespace

void TkvoConvertFactory::ShadowXml(const TShadowNode* aRoot, std::string& aOut) const {
  // Depth first without recursion: each level keeps the next child to write.
  std::vector<std::pair<const TShadowNode*, size_t>> stack;
  // Returns whether the element was left open. Only such elements go on the stack, so a
  // self-closed one gets no end tag.
  auto open = [&](const TShadowNode* n) {
    aOut += '<';
    aOut += *n->Name;
    static const TShadowExtra kNone;
    const TShadowExtra& ex = n->Ex ? *n->Ex : kNone;
    for (const auto& d : ex.NsDefs) {
      aOut += d.first.empty() ? " xmlns=" : " xmlns:";
      if (!d.first.empty()) {
        aOut += d.first;
        aOut += '=';
      }
      xml::AppendQuoted(aOut, d.second);
    }
    for (const TShadowExtra::TAttr& a : ex.Attrs) {
      aOut += ' ';
      if (!a.Prefix.empty()) {
        aOut += a.Prefix;
        aOut += ':';
      }
      aOut += a.Local;
      aOut += "=\"";
      xml::AppendEscapedAttribute(aOut, a.Value);
      aOut += '"';
    }
    if (n->Content == TShadowNode::kNoContent && n->Ordered.empty()) {
      aOut += "/>";
      return false;
    }
    aOut += '>';
    const std::string_view text(FShadowText.data() + n->TextAt, n->TextLength);
    if (n->Content == TShadowNode::kText) xml::AppendEscapedText(aOut, text);
    else if (n->Content == TShadowNode::kCData) xml::AppendCData(aOut, text);
    return true;
  };
  auto close = [&](const TShadowNode* n) {
    aOut += "</";
    aOut += *n->Name;
    aOut += '>';
  };
  if (open(aRoot)) stack.emplace_back(aRoot, 0);
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    // The end tag is written before the pop, as n refers to the entry that the pop removes.
    if (next == n->Ordered.size()) {
      close(n);
      stack.pop_back();
      continue;
    }
    // The index must advance before the push below: growing the stack may move its entries, and
    // next would then refer to freed memory.
    const TShadowNode* child = n->Ordered[next++];
    if (open(child)) stack.emplace_back(child, 0);
  }
}

// Writes one field of the current record. The field's own path tells what each step is called, and
// the located path tells which of several equal elements is meant: for data set "A/B" at position
// 2, the field "A/B/C" is located at "A/B[2]/C".
void TkvoConvertFactory::WriteField(const std::string& aDataSetXPath, const std::string& aFieldXPath,
                                    db::TField* aField, TkvoXPath& aXPath, TKvoXSDClientDataSet* aDataSet) {
  const std::string value = aField->Text();
  // A character XML cannot hold would be written raw (a document no reader
  // loads) or cut at a NUL: the writing stops, naming field, record and character.
  std::string what;
  if (rtl::FindXmlInvalidChar(value, nullptr, &what)) {
    const std::size_t slash = aFieldXPath.rfind('/');
    // Looks at the first character after the last slash, so "A/@id" is an attribute. An attribute
    // takes its value even from a hidden field, which is why visibility does not excuse it from
    // the check.
    const bool attribute = aFieldXPath.compare(slash == std::string::npos ? 0 : slash + 1, 1, "@") == 0;
    if (attribute || aField->Visible())
      throw EkvoXSDException::CreateFmt("Caractere não permitido em XML (%s) no campo \"%s\" do registro %d do DataSet \"%s\".",
                                        what, aField->FieldName(), aDataSet ? aDataSet->RecNo() : 0,
                                        aDataSet ? aDataSet->Name() : std::string());
  }
  if (FUseNodeIndex) {
    TFieldPaths& paths = FFieldPaths[aField];
    // A handler may choose another path for the same field in the next record, so the cached entry
    // is compared with the paths of this call.
    if (!paths.Plain || paths.FieldXPath != aFieldXPath || paths.DataSetXPath != aDataSetXPath) {
      paths.FieldXPath = aFieldXPath;
      paths.DataSetXPath = aDataSetXPath;
      paths.Plain = &PlainSteps(aFieldXPath);
      paths.Rel = &RelSteps(aDataSetXPath, aFieldXPath);
    }
    const std::vector<TLocStep>* head = nullptr;
    const std::vector<TLocStep>* tail = nullptr;
    LocatedSteps(*paths.Rel, aDataSetXPath.empty(), aDataSet, head, tail);
    WriteFieldIndexed(*paths.Plain, *head, *tail, value, aField, aXPath);
  } else {
    std::vector<std::string> located;
    if (aDataSetXPath.empty()) {
      located = SplitSteps(aFieldXPath);
    } else {
      const std::string rel = rtl::StringReplace(aFieldXPath, aDataSetXPath, "", {rtl::rfReplaceAll});
      located = SplitSteps(InstancePath(aDataSet) + rel);
    }
    WriteFieldPlain(aFieldXPath, located, value, aField, aXPath);
  }
  // WriteDataSet compares this counter before and after a record. A field with an empty value
  // counts as well, since its element is created all the same.
  ++FFieldsWritten;
}

// Splits "B[12]" into the name "B" and the position 12. A step without brackets, or with something
// other than a number in them, gets position 0, which stands for every element of that name.
// AttrName drops the first character and has meaning only for "@" steps.
void TkvoConvertFactory::ParseLocated(const std::string& aStep, TLocStep& aOut) {
  aOut.Text = aStep;
  aOut.AttrName = aStep.empty() ? std::string() : aStep.substr(1);
  aOut.Position = 0;
  const size_t bracket = aStep.find('[');
  if (bracket != std::string::npos && aStep.back() == ']') {
    aOut.Position = rtl::StrToIntDef(aStep.substr(bracket + 1, aStep.size() - bracket - 2), 0);
    aOut.Name = aStep.substr(0, bracket);
  } else {
    aOut.Name = aStep;
  }
}

void TkvoConvertFactory::ParseLocated(const std::vector<std::string>& aSteps, std::vector<TLocStep>& aOut) {
  aOut.resize(aSteps.size());
  for (size_t i = 0; i < aSteps.size(); ++i) ParseLocated(aSteps[i], aOut[i]);
}

// Parses, once per pair of paths, the part of the field's path that lies below its data set;
// without a data set path that is the whole path.
const TkvoConvertFactory::TRelSteps& TkvoConvertFactory::RelSteps(const std::string& aDataSetXPath,
                                                                  const std::string& aFieldXPath) {
  FRelKey.assign(aFieldXPath);
  FRelKey += '\n';
  FRelKey += aDataSetXPath;
  auto it = FRelSteps.find(FRelKey);
  if (it == FRelSteps.end()) {
    TRelSteps r;
    if (aDataSetXPath.empty()) {
      ParseLocated(SplitSteps(aFieldXPath), r.Steps);
    } else {
      r.Rel = rtl::StringReplace(aFieldXPath, aDataSetXPath, "", {rtl::rfReplaceAll});
      // Data set "A/B" with field "A/B/C/D" leaves "/C/D", whose steps can be parsed apart from
      // the record's. With "A/BC" the rest would be "C", which joins the last step of the instance
      // path, so the two must be parsed together.
      r.Simple = r.Rel.empty() || r.Rel[0] == '/';
      if (r.Simple && !r.Rel.empty()) ParseLocated(SplitSteps(r.Rel.substr(1)), r.Steps);
    }
    it = FRelSteps.emplace(FRelKey, std::move(r)).first;
  }
  return it->second;
}

// Returns the located path as two lists, the record's steps and the field's steps below them, to
// avoid joining and parsing text for each field. The pointers lead to members or cached entries
// and hold only until the next call.
void TkvoConvertFactory::LocatedSteps(const TRelSteps& aRel, bool aRootDataSet, TKvoXSDClientDataSet* aDataSet,
                                      const std::vector<TLocStep>*& aHead, const std::vector<TLocStep>*& aTail) {
  aHead = &FNoSteps;
  aTail = &aRel.Steps;
  if (aRootDataSet) return;
  if (!aRel.Simple) {
    ParseLocated(SplitSteps(InstancePath(aDataSet) + aRel.Rel), FLocated);
    aTail = &FLocated;
    return;
  }
  // The instance path of a record is the same for all its fields.
  if (FInstanceDataSet != aDataSet || FInstanceSerial != FRecordSerial) {
    ParseLocated(SplitSteps(InstancePath(aDataSet)), FInstanceSteps);
    // Tells WriteFieldIndexed that the nodes it remembered belong to another record.
    ++FInstanceVersion;
    FInstanceDataSet = aDataSet;
    FInstanceSerial = FRecordSerial;
  }
  aHead = &FInstanceSteps;
}

// Walks the path one step at a time in the DOM, with a selection that grows by one located step
// each round. A step that finds nothing is created below the previous node and selected again. A
// node that is found is left as it is, so its value comes from the field that created it.
void TkvoConvertFactory::WriteFieldPlain(const std::string& aFieldXPath, const std::vector<std::string>& aLocated,
                                         const std::string& aValue, db::TField* aField, TkvoXPath& aXPath) {
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  const std::vector<std::string> plain = SplitSteps(aFieldXPath);
  if (aLocated.size() < plain.size()) throw EkvoXSDException(kUnknownError);
  std::string plainPath, selection;
  xml::TXmlNode previous;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > 0) {
      plainPath += '/';
      selection += '/';
    }
    plainPath += plain[i];
    const bool isAttribute = !plain[i].empty() && plain[i][0] == '@';
    TNsInfo info;
    if (!isAttribute) {
      info.SelectPrefix = tree.ObterPrefixoDoNode(plainPath, false);
      info.ElementPrefix = tree.ObterPrefixoDoNode(plainPath, true);
      info.Namespace = tree.ObterNamespaceDoXPath(plainPath);
    }
    selection += info.SelectPrefix + aLocated[i];
    aXPath.SelectSingleNode(selection);
    xml::TXmlNode node = aXPath.SelectedNode();
    if (!node) {
      const xml::TXmlNode parent = i == 0 ? aXPath.Document().DocumentElement() : previous;
      if (!parent) throw EkvoXSDException(kUnknownError);
      CreateNode(aXPath, plain[i], i + 1 == plain.size(), info, aValue, aField, parent);
      aXPath.SelectSingleNode(selection);
      node = aXPath.SelectedNode();
      if (!node) throw EkvoXSDException(kUnknownError);
    }
    previous = node;
  }
}

// Does the same walk as WriteFieldPlain on the shadow tree, using keys and child lists instead of
// XPath selections.
void TkvoConvertFactory::WriteFieldIndexed(const std::vector<TPlainStep>& aPlain, const std::vector<TLocStep>& aHead,
                                           const std::vector<TLocStep>& aTail, const std::string& aValue,
                                           db::TField* aField, TkvoXPath& aXPath) {
  const std::vector<TPlainStep>& plain = aPlain;
  const size_t headSize = aHead.size();
  if (headSize + aTail.size() < plain.size()) throw EkvoXSDException(kUnknownError);
  auto located = [&](size_t i) -> const TLocStep& { return i < headSize ? aHead[i] : aTail[i - headSize]; };
  // The nodes that the selection of the steps so far finds, in document order;
  // each step keeps, for every one of them, its children of the step's name
  // (or the one at the step's position), as the selection would.
  std::vector<TShadowNode*>& current = FCurrentNodes;
  std::vector<TShadowNode*>& next = FNextNodes;
  // The fields of one record share the record's own steps. A walk only ever
  // adds nodes below the step it is at, so the nodes that those steps found
  // for the record's previous field are still what they find now.
  const bool recordHead = &aHead == &FInstanceSteps && headSize > 0 && plain.size() >= headSize;
  size_t start = 0;
  if (recordHead && FHeadVersion == FInstanceVersion && FHeadKeys.size() == headSize) {
    bool same = true;
    // The remembered nodes fit only if this field's own path begins with the same steps.
    for (size_t i = 0; i < headSize && same; ++i)
      same = FHeadKeys[i] == plain[i].Key && plain[i].Resolved && !plain[i].IsAttribute;
    if (same) {
      current = FHeadNodes;
      start = headSize;
    }
  }
  if (start == 0) current.assign(1, FShadowDocument);
  for (size_t i = start; i < plain.size(); ++i) {
    const TPlainStep& p = plain[i];
    const TLocStep& loc = located(i);
    if (!p.IsAttribute && !p.Resolved) {
      // An undeclared prefix: the selection itself reports it.
      std::string selection;
      for (size_t j = 0; j <= i; ++j) selection += (j ? "/" : "") + plain[j].Info->SelectPrefix + located(j).Text;
      aXPath.SelectSingleNode(selection);
      throw EkvoXSDException(kUnknownError);
    }
    if (p.IsAttribute && loc.Text.empty()) throw EkvoXSDException(kUnknownError);
    const std::string& name = p.IsAttribute ? loc.AttrName : loc.Name;
    const int position = p.IsAttribute ? 0 : loc.Position;
    auto advance = [&] {
      next.clear();
      if (p.IsAttribute) {
        for (TShadowNode* n : current) {
          if (!n->Ex) continue;
          for (const std::string& a : n->Ex->Attributes) {
            if (a == name) {
              // An attribute has no node of its own, so the element that carries it stands for the
              // match.
              next.push_back(n);
              return;
            }
          }
        }
        return;
      }
      const int key = name == p.Step ? p.Key : ChildKey(*p.Uri, name);
      for (TShadowNode* n : current) {
        const std::vector<TShadowNode*>* c = n->ChildrenOf(key);
        if (!c) continue;
        if (position > 0) {
          // Positions count from 1 within each parent: position 2 takes index 1, and a parent with
          // fewer children adds nothing.
          if (static_cast<size_t>(position) <= c->size()) next.push_back((*c)[position - 1]);
        } else {
          next.insert(next.end(), c->begin(), c->end());
        }
      }
    };
    advance();
    if (next.empty()) {
      // A missing step is made below the first match only. For B[2] with one B present, the new B
      // is the second and is found. With no B present it would be the first, and the search below
      // would fail; this is why WriteDataSet numbers only records that wrote something.
      TShadowNode* parent = i == 0 ? FShadowRoot : current.front();
      if (!parent || !parent->Name) throw EkvoXSDException(kUnknownError);
      CreateShadow(parent, p, i + 1 == plain.size(), aValue, aField);
      // Must happen before the second search, which looks in this list and not among the
      // attributes to be written.
      if (p.IsAttribute) parent->Extra().Attributes.push_back(p.Step.substr(1));
      advance();
      if (next.empty()) throw EkvoXSDException(kUnknownError);
    }
    current.swap(next);
    if (recordHead && i + 1 == headSize) {
      FHeadNodes = current;
      FHeadVersion = FInstanceVersion;
      FHeadKeys.resize(headSize);
      // No real key is -1, so a head containing an attribute or an undeclared prefix never matches
      // later.
      for (size_t j = 0; j < headSize; ++j) FHeadKeys[j] = plain[j].IsAttribute || !plain[j].Resolved ? -1 : plain[j].Key;
    }
  }
}

}  // namespace kvo
