// kvoNFSeXsdCustomDataset, the walk: how each schema node kind becomes
// datasets and fields, the many-to-many test, associative datasets, dataset
// and field creation, and the guard against types that contain themselves.
#include <algorithm>

#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdCustomDatasetNames.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace kvo {

namespace {
// Keeps one node on the walk's path for the lifetime of a scope.
template <class TPath, class TStep>
class TWalkScope {
 public:
  TWalkScope(TPath& aPath, TStep aStep) : FPath(aPath) { FPath.push_back(std::move(aStep)); }
  ~TWalkScope() { FPath.pop_back(); }
  TWalkScope(const TWalkScope&) = delete;
  TWalkScope& operator=(const TWalkScope&) = delete;

 private:
  TPath& FPath;
};

// The name that identifies aNode in a message: its own name (or ref)
// attribute, else that of the nearest named ancestor.
std::string NameForMessage(const xml::TXmlNode& aNode) {
  for (xml::TXmlNode n = aNode; n && n.NodeType() == xml::TXmlNodeType::Element; n = n.ParentNode()) {
    if (n.HasAttribute("name")) return n.GetAttribute("name");
    if (n.HasAttribute("ref")) return n.GetAttribute("ref");
  }
  return aNode.LocalName();
}

// The attributes an element or attribute declaration is read by (attributes
// without prefix; an element has at most one of each name, and namespace
// declarations never match).
struct TElementAttributes {
  std::string Name, Type, Ref;
  bool HasType = false, HasRef = false;
};
TElementAttributes ReadElementAttributes(const xml::TXmlNode& aNode) {
  TElementAttributes r;
  r.Name = aNode.GetAttribute("name");
  r.HasType = aNode.HasAttribute("type");
  if (r.HasType) r.Type = aNode.GetAttribute("type");
  r.HasRef = aNode.HasAttribute("ref");
  if (r.HasRef) r.Ref = aNode.GetAttribute("ref");
  return r;
}
}  // namespace

// ---------------------------------------------------------------------------
// Guard

void TkvoCustomXsdDataset::CheckRepetition(const xml::TXmlNode& aNode, const std::string& aXPath) const {
  bool repeated = false;
  for (const TWalkStep& step : FWalkPath) {
    if (!(step.Node == aNode)) continue;
    // Walking the same node again at the same place can never end.
    if (rtl::SameText(*step.XPath, aXPath))
      throw EkvoXSDException::CreateFmt("Definição recursiva no Schema XML: o tipo \"%s\" contém a si mesmo",
                                        NameForMessage(aNode));
    repeated = true;
  }
  if (!repeated) return;
  // The same node deeper down: the repetition ends only where an ignored
  // XPath cuts it, so one must lie below the current place.
  for (int i = 0; i < FIgnoredXPaths->Count(); ++i)
    if (XsdIsXPathBelow(FIgnoredXPaths->Strings(i), aXPath)) return;
  throw EkvoXSDException::CreateFmt("Definição recursiva no Schema XML: o tipo \"%s\" contém a si mesmo",
                                    NameForMessage(aNode));
}

// ---------------------------------------------------------------------------
// The walk

void TkvoCustomXsdDataset::ProcessNode(const xml::TXmlNode& aNode, const std::string& aName,
                                       const std::string& aXPath) {
  if (!aNode || FEndParsing) return;
  if (aNode.NodeType() != xml::TXmlNodeType::Element) return;
  const std::string ln = aNode.LocalName();
  const bool structural = ln == "complexType" || ln == "sequence" || ln == "choice" || ln == "all" ||
                          ln == "complexContent";
  if (!structural && ln != "extension" && ln != "simpleType" && ln != "attribute" && ln != "element")
    return;  // annotation, simpleContent, group, any, key, ...: ignored with its subtree

  CheckRepetition(aNode, aXPath);
  TWalkScope<std::vector<TWalkStep>, TWalkStep> scope(FWalkPath, TWalkStep{aNode, &aXPath});

  if (structural) {
    ProcessChildren(aNode, std::string(), aXPath);
  } else if (ln == "extension") {
    const xml::TXmlNode base = aNode.Attributes().GetNamedItem("base");
    if (!base) return;
    // The base content comes first; the current schema stays as the base left it.
    const xml::TXmlNode definition = ResolveReference(base.Text());
    ProcessNode(definition, FElementName, aXPath);
    ProcessChildren(aNode, std::string(), aXPath);
  } else if (ln == "simpleType") {
    ProcessSimpleType(aNode, aName, aXPath);
  } else if (ln == "attribute") {
    ProcessAttribute(aNode, aXPath);
  } else {
    ProcessElement(aNode, aXPath);
  }
}

void TkvoCustomXsdDataset::ProcessChildren(const xml::TXmlNode& aNode, const std::string& aName,
                                           const std::string& aXPath) {
  for (xml::TXmlNode child = aNode.FirstChild(); child && !FEndParsing; child = child.NextSibling())
    ProcessNode(child, aName, aXPath);
}

void TkvoCustomXsdDataset::WalkReference(const std::string& aRefName, const std::string& aName,
                                         const std::string& aXPath, bool aRestoreSchema) {
  TkvoXmlSchema* saved = FCurrentXmlSchema;
  const xml::TXmlNode definition = ResolveReference(aRefName);
  ProcessNode(definition, aName, aXPath);
  if (aRestoreSchema) FCurrentXmlSchema = saved;
}

void TkvoCustomXsdDataset::ProcessSimpleType(const xml::TXmlNode& aNode, const std::string& aName,
                                             const std::string& aXPath) {
  for (xml::TXmlNode child = aNode.FirstChild(); child; child = child.NextSibling()) {
    if (child.NodeType() != xml::TXmlNodeType::Element) continue;
    const std::string ln = child.LocalName();
    const xml::TXmlNode baseAttribute = ln == "restriction" ? child.Attributes().GetNamedItem("base") : xml::TXmlNode();
    if (baseAttribute) {
      const std::string base = baseAttribute.Text();
      if (IsBuiltInXsdType(base))
        CreateXsdField(FCurrentDataset, aName, base, aXPath, false, GetMaxLength(aNode));
      else
        WalkReference(base, aName, aXPath, true);
    } else if (ln == "union") {
      CreateXsdField(FCurrentDataset, aName, "string", aXPath, false, 255);
      return;
    }
  }
}

void TkvoCustomXsdDataset::ProcessAttribute(const xml::TXmlNode& aNode, const std::string& aXPath) {
  const TElementAttributes attributes = ReadElementAttributes(aNode);
  const std::string& name = attributes.Name;
  const std::string xpath = aXPath + "/@" + name;
  if (FDebugMode) DebugOutput("AttributeName: " + name);
  if (attributes.HasType) {
    const std::string& type = attributes.Type;
    if (FDebugMode) DebugOutput("TypeName: " + type);
    if (IsBuiltInXsdType(type))
      CreateXsdField(FCurrentDataset, name, type, xpath, false, 255);
    else
      WalkReference(type, name, xpath, true);
  } else {
    ProcessChildren(aNode, name, xpath);
  }
}

void TkvoCustomXsdDataset::ProcessElement(const xml::TXmlNode& aNode, const std::string& aXPath) {
  const TElementAttributes attributes = ReadElementAttributes(aNode);
  std::string name = attributes.Name;
  const std::string path = JoinXPath(aXPath, name);
  std::string xpath = aXPath;

  if (IsIgnoredXPath(path)) return;
  if (FDebugMode) DebugOutput("ElementName: " + name);

  // Mandatory empty tag: a one-character field that only accepts an empty value.
  // The refusing handler goes on the field just created, whatever name the
  // mapping gave it; the element's own field follows under a numbered name.
  if (!name.empty() && FMapping && FMapping->IsMandatoryTag(path)) {
    if (db::TField* field = CreateXsdField(FCurrentDataset, name, "xs:string", path, false, 1)) {
      field->OnValidate = [this](db::TField* aSender) { MandatoryTagValidate(aSender); };
      if (FRecord) FMandatoryFields.insert(field);
    }
  }

  // State of the element's own dataset (when it becomes one).
  bool multiple = false;
  TKvoXSDClientDataSet* savedCurrent = nullptr;
  TKvoXSDClientDataSet* savedOwner = nullptr;
  auto open = [&](bool aMultiple, const std::string& aTypeName, bool aLink, bool aAbstract) {
    multiple = aMultiple;
    savedCurrent = nullptr;
    savedOwner = nullptr;
    if (!multiple) return;
    // The start name is consumed (emptied) when the root is made: from then on
    // even an element without a name is a detail, never a second root.
    if (FStartNode.empty() || name != FStartNode) {
      // A repeating element below the start element: a link field marks in
      // the enclosing dataset where its records belong.
      CreateXsdField(FCurrentDataset, name, "FieldLink", JoinXPath(xpath, name), aLink, 255);
      savedOwner = FOwnerDataset;
      savedCurrent = FCurrentDataset;
      ++FLogIndentLevel;
      CreateNewDataSet(name, JoinXPath(xpath, name), aTypeName, aLink);
    } else {
      // The start element: the root of the tree.
      CreateNewDataSet(name, std::string(), aTypeName, false);
      FDsPrincipal = FDataSetList->Items(0);
      FDsPrincipal->SetAbstrato(aAbstract);
      FOwnerDataset = FDsPrincipal;
      FStartNode.clear();
      FXpathStartNode = xpath;
      xpath.clear();
    }
  };
  auto close = [&] {
    if (!multiple) return;
    FinishDataSet(FCurrentDataset);
    FCurrentDataset = savedCurrent;
    FOwnerDataset = savedOwner;
    --FLogIndentLevel;
  };

  if (attributes.HasType) {
    const std::string& type = attributes.Type;
    bool link = false;
    if (FCurrentDataset && !IsBuiltInXsdType(type) && FCurrentDataset->Name() != name)
      link = IsBidirectionalLink(name, type, FCurrentDataset->Name(), FCurrentDataset->TypeName());
    if (link && GetDataSetByName(name)) {
      // Many-to-many: both sides name the association; its dataset is made once.
      const std::string assoc = name + "_" + FCurrentDataset->Name();
      FCurrentDataset->SetAssociationName(assoc);
      RecordAssociation(FCurrentDataset, assoc);
      GetDataSetByName(name)->SetAssociationName(assoc);
      RecordAssociation(GetDataSetByName(name), assoc);
      if (!GetDataSetByName(assoc)) {
        CreateXsdField(FCurrentDataset, name, "FieldLink", path, true, 255);
        CreateAssociativeDataSet(name, type, FCurrentDataset->Name(), FCurrentDataset->TypeName());
      }
      return;
    }
    if (FDebugMode) DebugOutput("TypeName: " + type);
    if (FDebugMode) DebugOutput(std::string("Bidirecional: ") + (link ? "True" : "False"));
    open(IsMultipleElement(aNode, FStartNode), type, link, IsAbstractNode(aNode));
    if (IsBuiltInXsdType(type)) {
      CreateXsdField(FCurrentDataset, name, type, JoinXPath(xpath, name), link, GetMaxLength(aNode));
    } else {
      const std::string savedPrefix = FCurrentNsPrefix;
      if (FCurrentNsPrefix.empty()) FCurrentNsPrefix = PrefixOf(type);
      WalkReference(type, name, JoinXPath(xpath, name), true);
      FCurrentNsPrefix = savedPrefix;
    }
    close();
  } else if (attributes.HasRef) {
    const std::string& refName = attributes.Ref;
    if (FDebugMode) DebugOutput("RefName: " + refName);
    TkvoXmlSchema* savedSchema = FCurrentXmlSchema;
    const bool repeating = IsMultipleElement(aNode, FStartNode);
    if (repeating) {
      name = LocalNameOf(refName);
      if (IsIgnoredXPath(JoinXPath(aXPath, name))) return;
      open(true, name, false, false);
      WalkReference(refName, name, aXPath, false);
      close();
    } else {
      WalkReference(refName, std::string(), aXPath, false);
    }
    FCurrentXmlSchema = savedSchema;
  } else {
    open(IsMultipleElement(aNode, FStartNode), std::string(), false, false);
    if (IsLeafNode(aNode))
      CreateXsdField(FCurrentDataset, name, std::string(), JoinXPath(xpath, name), false, 255);
    else
      ProcessChildren(aNode, name, JoinXPath(xpath, name));
    close();
  }

  // Namespace record, and the end of the walk once the root is finished.
  if (!name.empty() && FDsPrincipal && !FEndParsing) {
    if (IsQualifiedElement(name)) {
      RelateNodeToNsPrefix(name, FCurrentNsPrefix);
      RelateXPathToNamespace(JoinXPath(xpath, name), FCurrentXmlSchema->TargetNamespace());
    }
    if (FDsPrincipal->Active()) FEndParsing = true;
  }
}

// ---------------------------------------------------------------------------
// Many-to-many links

bool TkvoCustomXsdDataset::IsBidirectionalLink(const std::string& aName, const std::string& aType,
                                               const std::string& aOwnerName, const std::string& aOwnerType) {
  try {
    TkvoXmlSchema* schema = nullptr;
    FindReference(aType, schema);
    const xml::TXmlNode element = FindElementInComplexType(*schema, aType, aOwnerName);
    return element && rtl::SameText(element.GetAttribute("type"), aOwnerType) &&
           rtl::SameText(element.GetAttribute("maxOccurs"), "unbounded");
  } catch (const EkvoXSDException&) {
    throw;
  } catch (const std::exception& e) {
    throw EkvoXSDException(e.what());
  }
}

void TkvoCustomXsdDataset::CreateAssociativeDataSet(const std::string& aName, const std::string& aType,
                                                    const std::string& aOwnerName, const std::string& aOwnerType) {
  auto owned = std::make_unique<TKvoXSDClientDataSet>();
  TKvoXSDClientDataSet* ds = owned.get();
  const std::string assoc = aName + "_" + aOwnerName;
  ds->SetName(assoc);
  ds->SetXPath(std::string());
  ds->SetTypeName(aType + "_" + aOwnerType);
  ds->SetAssociativo(true);
  ds->SetAssociationName(assoc);
  ds->SetIndexFieldNames("Handle_" + aName);
  ds->SetMasterName(aName);
  if (TKvoXSDClientDataSet* master = GetDataSetByName(aName)) ds->SetMasterSource(master->DataSource());
  FDataSetList->Add(owned.release());
  RecordNewDataSet(ds);
  AddLog("NOVO DATASET ASSOCIATIVO - nome: " + ds->Name() + ", type: " + ds->TypeName());
  // The three handle fields are linked to the associative dataset itself; a
  // new record takes the current handles of the two related datasets: the one
  // named aName and the owner, the dataset being walked.
  TKvoXSDClientDataSet* const sources[] = {nullptr, GetDataSetByName(aName), FCurrentDataset};
  const std::string handles[] = {"Handle", "Handle_" + aName, "Handle_" + aOwnerName};
  for (int i = 0; i < 3; ++i) {
    db::TField* field = CreateXsdField(ds, handles[i], "HandleField", std::string(), false, 255);
    if (sources[i] && sources[i] != ds) static_cast<TKvoHandleField*>(field)->SetHandleSource(sources[i]);
  }
  FinishDataSet(ds);
}

// ---------------------------------------------------------------------------
// Datasets and fields

void TkvoCustomXsdDataset::CreateNewDataSet(const std::string& aName, const std::string& aXPath,
                                            const std::string& aTypeName, bool aNoMaster) {
  auto owned = std::make_unique<TKvoXSDClientDataSet>();
  TKvoXSDClientDataSet* ds = owned.get();
  ds->SetName(aName);
  ds->SetXPath(aXPath);
  ds->SetTypeName(aTypeName);
  FDataSetList->Add(owned.release());
  RecordNewDataSet(ds);
  AddLog("NOVO DATASET - nome: " + aName + ", xpath: " + aXPath);
  FCurrentDataset = ds;
  CreateXsdField(ds, "Handle", "HandleField", std::string(), false, 255);
  if (!aNoMaster && !aXPath.empty()) {
    const std::string link = XsdMasterHandleFieldName(FOwnerDataset->Name());
    CreateXsdField(ds, link, "HandleField", aXPath, false, 255);
    ds->SetMasterName(FOwnerDataset->Name());
    ds->SetMasterSource(FOwnerDataset->DataSource());
    ds->SetIndexFieldNames(link);
    ds->SetMasterFields("Handle");
    FOwnerDataset = ds;
  }
}

void TkvoCustomXsdDataset::FinishDataSet(TKvoXSDClientDataSet* aDataSet) {
  AddLog("FIM DO DATASET " + aDataSet->Name());
  RecordFinish(aDataSet);
  if (FBeforeCreateNewDataSet) FBeforeCreateNewDataSet(aDataSet);
  aDataSet->CreateDataSet();
}

std::string TkvoCustomXsdDataset::MappedFieldName(const std::string& aXPath) const {
  const std::string full = JoinXPath(FXpathStartNode, aXPath);
  std::string mapped = FMapping->FindFieldNameByXpath(FFieldNamesSection, full);
  if (mapped.empty() && !FElementName.empty() && full.compare(0, FElementName.size(), FElementName) == 0)
    mapped = FMapping->FindFieldNameByXpath(FFieldNamesSection, full.substr(FElementName.size()));
  return mapped;
}

db::TField* TkvoCustomXsdDataset::CreateXsdField(TKvoXSDClientDataSet* aDataSet, const std::string& aName,
                                                 const std::string& aType, const std::string& aXPath,
                                                 bool aBidirecional, int aSize) {
  if (!aDataSet) return nullptr;
  std::string fieldName = aName;
  for (int n = 1; aDataSet->FindField(fieldName); ++n) fieldName = aName + rtl::IntToStr(n);

  db::TField* field = nullptr;
  IkvoXSDField* xsdField = nullptr;
  if (aType == "FieldLink") {
    auto* f = new TKvoFieldLink(aDataSet);
    f->SetBidirecional(aBidirecional);
    field = f;
    xsdField = f;
  } else if (aType == "HandleField") {
    auto* f = new TKvoHandleField(aDataSet);
    f->SetDataSetLink(aXPath.empty() ? aDataSet : FOwnerDataset);
    field = f;
    xsdField = f;
  } else {
    if (aSize >= 256) {
      auto* f = new TkvoXSDBlobField(aDataSet);
      field = f;
      xsdField = f;
    } else {
      auto* f = new TkvoXSDStringField(aDataSet);
      f->SetSize(aSize);
      field = f;
      xsdField = f;
    }
    field->SetDisplayWidth(20);
    // A mapped name that another field of the dataset already bears leaves the
    // field its own numbered name. One XPath can stand for several fields (a
    // mandatory tag beside the element's field, the same element in two
    // alternatives of a choice) and the mapping names them all by the XPath's
    // first entry; this way a tree rebuilt from its own mapping skeleton gets
    // the names it had.
    if (!aXPath.empty() && FMapping && !FMapping->IsEmpty()) {
      const std::string mapped = MappedFieldName(aXPath);
      if (!mapped.empty() && !aDataSet->FindField(mapped)) fieldName = mapped;
    }
  }
  try {
    field->SetName(fieldName);
    field->SetFieldName(fieldName);
    field->SetFieldKind(db::fkData);
    field->SetDisplayLabel(aName);
    field->SetDataSet(aDataSet);
  } catch (...) {
    delete field;
    throw;
  }
  xsdField->SetXsdType(aType);
  xsdField->GetXPath().Add(aXPath);
  RecordNewField(aDataSet);
  if (FDebugMode)
    AddLog("Create Field - nome: " + field->Name() + ", tipo: " + aType + ", xpath: " + aXPath +
           ", prefix: " + FCurrentNsPrefix);
  return field;
}

void TkvoCustomXsdDataset::MandatoryTagValidate(db::TField* Sender) {
  if (!Sender->AsString().empty())
    throw EkvoXSDException::CreateFmt("O campo \"%s\" é um campo de tag obrigatória e não deve conter valor",
                                      Sender->Name());
}

}  // namespace kvo
