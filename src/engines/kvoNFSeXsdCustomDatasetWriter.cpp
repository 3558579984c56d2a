// kvoNFSeXsdCustomDataset, writer half: the engine base and the XML writer.
#include "engines/kvoNFSeXsdCustomDatasetWriter.h"

#include <set>

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

namespace {

constexpr const char* kUnknownError = "Erro desconhecido na geração do XML";
constexpr const char* kCDataOpen = "<![CDATA[";
constexpr const char* kCDataClose = "]]>";

// Splits at every "/", keeping empty steps.
std::vector<std::string> SplitSteps(const std::string& aPath) {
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

TkvoXmlSchema* MainSchemaOf(TkvoCustomXsdDataset& aTree) {
  if (aTree.GetXmlSchemas().Count() == 0) throw EkvoXSDException("Nenhum esquema carregado.");
  return aTree.GetXmlSchemas().Items(0);
}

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

void TkvoConvertFactory::LoadMappingLists() {
  TkvoCustomXsdDataset* tree = FCustomXsdDataSet;
  if (!tree || tree->GetMappingFileName().empty()) return;
  FMapping->LoadMapping(tree->GetMappingFileName());
  FMapping->ReadSectionValues(MAPPING_COMANDOS, *FComandsList);
  const std::string section = tree->DsPrincipal() ? tree->DsPrincipal()->Name() : std::string();
  FMapping->ReadSectionValues(section, *FFieldsList);
  FComandsList->SetText(rtl::LowerCase(FComandsList->Text()));
  FFieldsList->SetText(rtl::LowerCase(FFieldsList->Text()));
}

void TkvoConvertFactory::LoadFromDataset(db::TDataSet* /*aDataset*/) {
  throw EkvoXSDException::CreateFmt("Operação LoadFromDataset não disponível em %s.", ClassName());
}

void TkvoConvertFactory::CheckDataSetList(TkvoCustomXsdDataset* aTree, const std::string& aName) {
  if (!aTree) throw EkvoXSDException("Lista de datasets não está criada ou atribuída.");
  if (!aTree->DataSetsGerados()) throw EkvoXSDException("Datasets não foram gerados.");
  TkvoXsdDatasetList& list = aTree->DataSetList();
  if (list.Count() == 0) throw EkvoXSDException("Não há datasets na lista.");
  if (aName.empty()) return;
  for (int i = 0; i < list.Count(); ++i) {
    TKvoXSDClientDataSet* d = list.Items(i);
    if (rtl::SameText(d->Name(), aName) || rtl::SameText(d->XPath(), aName)) return;
  }
  if (!aTree->GetIgnoreUnknownElements())
    throw EkvoXSDException::CreateFmt("DataSet \"%s\" não encontrado na lista.", aName);
}

void TkvoConvertFactory::SetNodeAttribute(TkvoXPath& /*aXPath*/, const std::string& aName, const std::string& aValue,
                                          xml::TXmlNode aNode) {
  aNode.SetAttribute(aName, aValue);
}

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
    if (auto* x = dynamic_cast<IkvoXSDField*>(f)) x->SetGenerateFieldInXML(true);
  }
}

void TkvoConvertFactory::ChooseXPath(db::TField* aField, int& aChosenPath) {
  auto* x = dynamic_cast<IkvoXSDField*>(aField);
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

std::string TkvoConvertFactory::GeraXMLEnvio() {
  CheckDataSetList(FCustomXsdDataSet, std::string());
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  TkvoXPath doc;
  const std::string root = tree.DsPrincipal()->Name();
  const std::string ns = tree.ObterNamespaceDoXPath(root);
  std::string prefix, decl;
  if (tree.GetUseNamespacePrefixes()) {
    prefix = tree.ObterPrefixoDoNode(root, false);
    decl = rtl::Format(" %s=\"%s\"", {MainSchemaOf(tree)->PrefixOfNamespace(ns), ns});
  } else {
    decl = rtl::Format(" xmlns=\"%s\"", {ns});
  }
  if (rtl::Trim(decl) == NONAMESPACE) decl.clear();
  doc.SetXml(rtl::Format("<%s%s%s/>", {prefix, root, decl}));

  // Selection prefixes: every namespace the tree uses, the default one as "default".
  std::string declarations;
  FSelectionNamespaces.clear();
  const rtl::TStringList& used = tree.GetUsedNamespaces();
  for (int i = 0; i < used.Count(); ++i) {
    std::string name = used.Names(i);
    const std::string value = used.ValueFromIndex(i);
    if (name == "xmlns") name = "xmlns:default";
    declarations += " " + name + "=" + value;
    if (rtl::StartsStr("xmlns:", name)) FSelectionNamespaces[name.substr(6)] = rtl::StringReplace(value, "\"", "", {rtl::rfReplaceAll});
  }
  doc.AddNameSpace(rtl::Trim(declarations));

  doc.SelectSingleNode("*");
  xml::TXmlNode rootNode = doc.SelectedNode();
  ResetIndex(doc);
  const rtl::TStringList& attrs = tree.GetRootAttributes();
  for (int i = 0; i < attrs.Count(); ++i) {
    const std::string name = attrs.Names(i);
    SetNodeAttribute(doc, name, rtl::StringReplace(attrs.ValueFromIndex(i), "\"", "", {rtl::rfReplaceAll}), rootNode);
    if (name.find(':') == std::string::npos && name != "xmlns") FShadowRoot->Attributes.push_back(name);
  }
  doc.SelectSingleNode("*");
  WriteDataSet(tree.DsPrincipal(), doc, std::string());
  std::string result = tree.GetXMLHeader() + doc.Xml();
  FShadowNodes.clear();
  FShadowDocument = FShadowRoot = nullptr;
  FNsInfo.clear();
  return result;
}

void TkvoConvertFactory::WriteDataSet(TKvoXSDClientDataSet* aDataSet, TkvoXPath& aXPath, std::string aFrom) {
  if (!aDataSet) throw EkvoXSDException("DataSet deve estar instanciado.");
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  aDataSet->First();
  while (!aDataSet->Eof()) {
    BeforeReadRecord(aDataSet);
    for (int i = 0; i < aDataSet->FieldCount(); ++i) {
      db::TField* f = aDataSet->Fields()[i];
      if (dynamic_cast<TKvoHandleField*>(f)) continue;
      auto* x = dynamic_cast<IkvoXSDField*>(f);
      if (!x || x->GetXPath().Count() == 0)
        throw EkvoXSDException::CreateFmt("XPath para o campo \"%s\" está vazio.", f->FieldName());
      if (auto* link = dynamic_cast<TKvoFieldLink*>(f)) {
        const rtl::TStringList& paths = x->GetXPath();
        const std::string target = paths.Strings(paths.Count() - 1);
        if (link->Bidirecional()) {
          if (rtl::SameText(f->FieldName(), aFrom)) continue;
          aFrom = aDataSet->Name();
        }
        TKvoXSDClientDataSet* child = tree.GetDataSetByXPath(target);
        if (child && !child->AssociationName().empty()) {
          try {
            TKvoXSDClientDataSet* assoc = tree.GetDataSetByName(child->AssociationName());
            if (!assoc) throw EkvoXSDException("associação não encontrada");
            db::TField* handle = aDataSet->FieldByName("Handle");
            if (!rtl::SameText(assoc->MasterName(), child->Name()) && !handle->IsNull()) {
              const int64_t h = handle->AsLargeInt();
              const std::string masterColumn = "Handle_" + aDataSet->Name();
              assoc->SetFiltered(false);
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
            throw EkvoXSDException("Erro ao filtrar associação bidirecional");
          }
        }
        WriteDataSet(child, aXPath, aFrom);
        continue;
      }
      if (!x->GetGenerateFieldInXML()) continue;
      int chosen = 0;
      ChooseXPath(f, chosen);
      WriteField(aDataSet->XPath(), x->GetXPath().Strings(chosen), f, aXPath, aDataSet);
    }
    aDataSet->Next();
  }
}

std::string TkvoConvertFactory::InstancePath(TKvoXSDClientDataSet* aDataSet) const {
  std::string own;
  if (!aDataSet->XPath().empty()) own = aDataSet->XPath() + "[" + std::to_string(aDataSet->RecNo()) + "]";
  db::TDataSource* source = aDataSet->MasterSource();
  auto* master = source ? dynamic_cast<TKvoXSDClientDataSet*>(source->DataSet()) : nullptr;
  if (!master) return own;
  if (!master->XPath().empty()) own = rtl::StringReplace(own, master->XPath(), "", {rtl::rfReplaceAll});
  return InstancePath(master) + own;
}

const TkvoConvertFactory::TNsInfo& TkvoConvertFactory::NsInfo(const std::string& aPlainPath) {
  auto it = FNsInfo.find(aPlainPath);
  if (it != FNsInfo.end()) return it->second;
  TNsInfo info;
  info.SelectPrefix = FCustomXsdDataSet->ObterPrefixoDoNode(aPlainPath, false);
  info.ElementPrefix = FCustomXsdDataSet->ObterPrefixoDoNode(aPlainPath, true);
  info.Namespace = FCustomXsdDataSet->ObterNamespaceDoXPath(aPlainPath);
  return FNsInfo.emplace(aPlainPath, std::move(info)).first->second;
}

std::string TkvoConvertFactory::ChildKey(const std::string& aNamespace, const std::string& aLocalName) {
  std::string k = aNamespace;
  k += '\n';
  k += aLocalName;
  return k;
}

void TkvoConvertFactory::ResetIndex(TkvoXPath& aXPath) {
  FShadowNodes.clear();
  FNsInfo.clear();
  FShadowNodes.push_back(std::make_unique<TShadowNode>());
  FShadowDocument = FShadowNodes.back().get();
  FShadowDocument->Node = aXPath.Document().DocumentNode();
  FShadowRoot = Created(FShadowDocument, aXPath.Document().DocumentElement());
}

TkvoConvertFactory::TShadowNode* TkvoConvertFactory::Created(TShadowNode* aParent, const xml::TXmlNode& aChild) {
  FShadowNodes.push_back(std::make_unique<TShadowNode>());
  TShadowNode* n = FShadowNodes.back().get();
  n->Node = aChild;
  aParent->Children[ChildKey(aChild.NamespaceURI(), aChild.LocalName())].push_back(n);
  return n;
}

xml::TXmlNode TkvoConvertFactory::Find(TkvoXPath& aXPath, const std::vector<TStep>& aSteps, size_t aCount,
                                       const std::string& aSelection, TShadowNode*& aShadow) {
  aShadow = nullptr;
  if (!FUseNodeIndex) {
    aXPath.SelectSingleNode(aSelection);
    return aXPath.SelectedNode();
  }
  // The selection's semantics over the writer's own nodes: each step keeps, for
  // every node reached so far (in document order), its children of that name
  // (or the one at the step's position).
  std::vector<TShadowNode*> set{FShadowDocument};
  for (size_t j = 0; j < aCount; ++j) {
    const TStep& st = aSteps[j];
    if (st.IsAttribute) {
      for (TShadowNode* n : set) {
        for (const std::string& a : n->Attributes)
          if (a == st.Name) return n->Node.Attributes().GetNamedItem(a);
      }
      return xml::TXmlNode();
    }
    std::string uri;
    if (!st.Prefix.empty()) {
      auto p = FSelectionNamespaces.find(st.Prefix);
      if (p == FSelectionNamespaces.end()) {
        // An undeclared prefix: let the selection report it.
        aXPath.SelectSingleNode(aSelection);
        return aXPath.SelectedNode();
      }
      uri = p->second;
    }
    const std::string key = ChildKey(uri, st.Name);
    std::vector<TShadowNode*> next;
    for (TShadowNode* n : set) {
      auto c = n->Children.find(key);
      if (c == n->Children.end()) continue;
      if (st.Position > 0) {
        if (static_cast<size_t>(st.Position) <= c->second.size()) next.push_back(c->second[st.Position - 1]);
      } else {
        next.insert(next.end(), c->second.begin(), c->second.end());
      }
    }
    if (next.empty()) return xml::TXmlNode();
    set.swap(next);
  }
  aShadow = set.front();
  return aShadow->Node;
}

void TkvoConvertFactory::WriteField(const std::string& aDataSetXPath, const std::string& aFieldXPath,
                                    db::TField* aField, TkvoXPath& aXPath, TKvoXSDClientDataSet* aDataSet) {
  TkvoCustomXsdDataset& tree = *FCustomXsdDataSet;
  const std::vector<std::string> plain = SplitSteps(aFieldXPath);
  std::vector<std::string> located;
  if (aDataSetXPath.empty()) {
    located = plain;
  } else {
    const std::string rel = rtl::StringReplace(aFieldXPath, aDataSetXPath, "", {rtl::rfReplaceAll});
    located = SplitSteps(InstancePath(aDataSet) + rel);
  }
  if (located.size() < plain.size()) throw EkvoXSDException(kUnknownError);
  std::string value = aField->Text();

  auto nsOf = [&](const std::string& aPlainPath) -> TNsInfo {
    if (FUseNodeIndex) return NsInfo(aPlainPath);
    TNsInfo info;
    info.SelectPrefix = tree.ObterPrefixoDoNode(aPlainPath, false);
    info.ElementPrefix = tree.ObterPrefixoDoNode(aPlainPath, true);
    info.Namespace = tree.ObterNamespaceDoXPath(aPlainPath);
    return info;
  };

  std::vector<TStep> steps;
  steps.reserve(plain.size());
  std::string plainPath, selection;
  xml::TXmlNode previous;
  TShadowNode* previousShadow = nullptr;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > 0) {
      plainPath += '/';
      selection += '/';
    }
    plainPath += plain[i];
    const bool isAttribute = !plain[i].empty() && plain[i][0] == '@';
    TNsInfo info;
    if (!isAttribute) info = nsOf(plainPath);
    selection += info.SelectPrefix + located[i];

    TStep st;
    st.IsAttribute = isAttribute;
    std::string loc = located[i];
    if (isAttribute) {
      st.Name = loc.substr(1);
    } else {
      const size_t bracket = loc.find('[');
      if (bracket != std::string::npos && loc.back() == ']') {
        st.Position = rtl::StrToIntDef(loc.substr(bracket + 1, loc.size() - bracket - 2), 0);
        loc.resize(bracket);
      }
      st.Name = loc;
      if (!info.SelectPrefix.empty()) st.Prefix = info.SelectPrefix.substr(0, info.SelectPrefix.size() - 1);
    }
    steps.push_back(std::move(st));

    TShadowNode* shadow = nullptr;
    xml::TXmlNode node = Find(aXPath, steps, i + 1, selection, shadow);
    if (!node) {
      xml::TXmlNode parent = previous;
      TShadowNode* parentShadow = previousShadow;
      if (i == 0) {
        parent = aXPath.Document().DocumentElement();
        parentShadow = FShadowRoot;
      }
      if (!parent) throw EkvoXSDException(kUnknownError);
      if (isAttribute) {
        SetNodeAttribute(aXPath, plain[i].substr(1), value, parent);
        if (parentShadow) parentShadow->Attributes.push_back(plain[i].substr(1));
      } else {
        std::string name = plain[i];
        if (tree.GetUseNamespacePrefixes() && tree.DsPrincipal()) name = info.ElementPrefix + name;
        xml::TXmlDocument& d = aXPath.Document();
        xml::TXmlNode element = d.CreateElement(name, info.Namespace);
        const bool last = i + 1 == plain.size();
        if (last && rtl::StartsStr(kCDataOpen, value) && rtl::EndsStr(kCDataClose, value)) {
          std::string inner = rtl::StringReplace(value, kCDataOpen, "");
          inner = rtl::StringReplace(inner, kCDataClose, "");
          element.AppendChild(d.CreateCDATASection(inner));
        } else if (last && aField->Visible()) {
          element.SetText(value);
        }
        parent.AppendChild(element);
        if (parentShadow) Created(parentShadow, element);
        if (tree.GetUseNamespacePrefixes()) {
          SetNodeAttribute(aXPath, MainSchemaOf(tree)->PrefixOfNamespace(info.Namespace), info.Namespace,
                           aXPath.Document().DocumentElement());
        }
      }
      node = Find(aXPath, steps, i + 1, selection, shadow);
      if (!node) throw EkvoXSDException(kUnknownError);
    }
    previous = node;
    previousShadow = shadow;
  }
}

}  // namespace kvo
