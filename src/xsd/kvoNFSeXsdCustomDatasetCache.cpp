// kvoNFSeXsdCustomDataset, tree cache half: recording a build as a skeleton,
// replaying a skeleton into the component, and loading the schemas of a
// replayed tree when something asks for them.
#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdTreeCache.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"
#include "support/kvoHelmUtils.h"

namespace kvo {

namespace {

constexpr const char* kXsdSelectionNamespace = "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// The length prefix keeps neighbouring parts apart: "ab" then "c" gives "2:ab1:c", while "a" then
// "bc" gives "1:a2:bc". Plain concatenation would make both "abc". An empty text still leaves its
// mark as "0:".
void AddKeyPart(std::string& aKey, const std::string& aText) {
  aKey += std::to_string(aText.size());
  aKey += ':';
  aKey += aText;
}

std::vector<std::string> LinesOf(const rtl::TStrings& aList) {
  std::vector<std::string> r;
  r.reserve(static_cast<size_t>(aList.Count()));
  for (int i = 0; i < aList.Count(); ++i) r.push_back(aList.Strings(i));
  return r;
}

// Counterpart of LinesOf. The list is cleared first, so the recorded lines replace whatever it
// held and keep their order.
void AssignLines(rtl::TStrings& aList, const std::vector<std::string>& aLines) {
  aList.Clear();
  for (const std::string& line : aLines) aList.Add(line);
}

}  // namespace

// Joins the schema path, the root element name, two option flags, the ignored paths and the
// mapping fingerprint. Without a mapping the last part is simply "0:". Two configurations that
// differ in one of these inputs get different keys; an input left out here cannot tell two builds
// apart.
std::string TkvoCustomXsdDataset::TreeCacheKey() const {
  std::string key;
  const std::string mapping = FMapping ? FMapping->Fingerprint() : std::string();
  key.reserve(mapping.size() + 512);
  AddKeyPart(key, FUtils->ExpandPath(FXsdFile));
  AddKeyPart(key, FElementName);
  key += FUseFieldLength ? 'L' : 'l';
  key += FUseSchemaIndex ? 'I' : 'i';
  // The semicolon separates the count from the length digits that follow: paths "a" and "bc" give
  // "2;1:a2:bc". Order counts, so the same paths listed differently make another key.
  key += std::to_string(FIgnoredXPaths->Count()) + ";";
  for (int i = 0; i < FIgnoredXPaths->Count(); ++i) AddKeyPart(key, FIgnoredXPaths->Strings(i));
  AddKeyPart(key, mapping);
  return key;
}

std::string TkvoCustomXsdDataset::MainSchemaDeclaration(const std::string& aNamespace) const {
  // Schemas still pending after a replay count as loaded, so the check passes while FXmlSchemas is
  // empty.
  if (!FPendingSchemas && FXmlSchemas->Count() == 0) throw EkvoXSDException("Nenhum esquema carregado.");
  return DeclarationOfNamespace(aNamespace);
}

// ---------------------------------------------------------------------------
// Recording

int TkvoCustomXsdDataset::RecordedIndexOf(const TKvoXSDClientDataSet* aDataSet) const {
  // Null and unrecorded datasets both answer -1. A caller that must tell them apart tests the
  // pointer as well, as RecordFinish does for handle fields.
  if (!aDataSet) return -1;
  const auto it = FRecordIndexes.find(aDataSet);
  return it == FRecordIndexes.end() ? -1 : it->second;
}

// A null FRecord means nothing is being recorded, or that recording was given up; the Record
// methods then return at once. Indexes follow creation order, which FinishRecord later checks
// against FDataSetList. The skeleton added here stays blank until RecordFinish fills it, and the
// step only refers to it by index.
void TkvoCustomXsdDataset::RecordNewDataSet(TKvoXSDClientDataSet* aDataSet) {
  if (!FRecord) return;
  const int index = static_cast<int>(FRecord->DataSets.size());
  FRecordIndexes.emplace(aDataSet, index);
  FRecord->DataSets.emplace_back();
  FRecord->Steps.push_back({TkvoXsdBuildStep::bsNewDataSet, index, 0, std::string()});
}

void TkvoCustomXsdDataset::RecordNewField(TKvoXSDClientDataSet* aDataSet) {
  if (!FRecord) return;
  const int index = RecordedIndexOf(aDataSet);
  if (index < 0) {
    FRecord.reset();  // a dataset the build did not make: nothing to replay faithfully
    return;
  }
  // The field must already be attached to the dataset: its position is taken as the last one, so
  // the third field is recorded as 2. Replay uses that number to index the skeleton's Fields,
  // which RecordFinish fills in dataset order, so fields must not be reordered or removed in
  // between.
  FRecord->Steps.push_back({TkvoXsdBuildStep::bsNewField, index, aDataSet->FieldCount() - 1, std::string()});
}

// The name travels in the step itself, so replay sets it at the same point of the sequence, even
// when that point comes after RecordFinish has copied the dataset.
void TkvoCustomXsdDataset::RecordAssociation(TKvoXSDClientDataSet* aDataSet, const std::string& aName) {
  if (!FRecord) return;
  const int index = RecordedIndexOf(aDataSet);
  if (index < 0) {
    FRecord.reset();
    return;
  }
  FRecord->Steps.push_back({TkvoXsdBuildStep::bsAssociation, index, 0, aName});
}

// Copies the dataset into its skeleton, turning pointers to other datasets into indexes. Whatever
// cannot be expressed that way drops the whole record, since a partial one would replay into a
// different tree.
void TkvoCustomXsdDataset::RecordFinish(TKvoXSDClientDataSet* aDataSet) {
  if (!FRecord) return;
  const int index = RecordedIndexOf(aDataSet);
  if (index < 0) {
    FRecord.reset();
    return;
  }
  // Every field of a dataset is made before it is finished: the dataset is
  // recorded whole here, before the creation hook sees it.
  TkvoXsdDataSetSkeleton& d = FRecord->DataSets[static_cast<size_t>(index)];
  d.Name = aDataSet->Name();
  d.XPath = aDataSet->XPath();
  d.TypeName = aDataSet->TypeName();
  d.MasterName = aDataSet->MasterName();
  d.AssociationName = aDataSet->AssociationName();
  d.IndexFieldNames = aDataSet->IndexFieldNames();
  d.MasterFields = aDataSet->MasterFields();
  d.Associativo = aDataSet->Associativo();
  d.Abstrato = aDataSet->Abstrato();
  d.MasterSource = -1;
  // The master is found by comparing data sources, because the dataset knows its master only
  // through one. No source leaves -1; a source that belongs to no recorded dataset ends the
  // recording.
  if (db::TDataSource* source = aDataSet->MasterSource()) {
    for (const auto& [ds, i] : FRecordIndexes)
      if (ds->DataSource() == source) d.MasterSource = i;
    if (d.MasterSource < 0) {
      FRecord.reset();
      return;
    }
  }
  d.Fields.clear();
  for (db::TField* field : aDataSet->Fields()) {
    TkvoXsdFieldSkeleton f;
    IkvoXSDField* x = nullptr;
    if (auto* link = dynamic_cast<TKvoFieldLink*>(field)) {
      f.Kind = TkvoXsdFieldSkeleton::fsLink;
      f.Bidirecional = link->GetBidirecional();
      x = link;
    } else if (auto* handle = dynamic_cast<TKvoHandleField*>(field)) {
      f.Kind = TkvoXsdFieldSkeleton::fsHandle;
      f.DataSetLink = RecordedIndexOf(handle->GetDataSetLink());
      f.HandleSource = RecordedIndexOf(handle->GetHandleSource());
      // An index of -1 is valid only when the pointer is null. A set pointer with -1 refers to a
      // dataset outside the record, which replay could not reconnect.
      if ((handle->GetDataSetLink() && f.DataSetLink < 0) || (handle->GetHandleSource() && f.HandleSource < 0)) {
        FRecord.reset();
        return;
      }
      x = handle;
    } else if (auto* blob = dynamic_cast<TkvoXSDBlobField*>(field)) {
      f.Kind = TkvoXsdFieldSkeleton::fsBlob;
      x = blob;
    } else if (auto* text = dynamic_cast<TkvoXSDStringField*>(field)) {
      f.Kind = TkvoXsdFieldSkeleton::fsString;
      f.Size = text->Size();
      x = text;
    } else {
      FRecord.reset();  // not a field the builder makes
      return;
    }
    f.Name = field->Name();
    f.FieldName = field->FieldName();
    f.DisplayLabel = field->DisplayLabel();
    f.DisplayWidth = field->DisplayWidth();
    f.XsdType = x->GetXsdType();
    f.XPaths = LinesOf(x->GetXPath());
    // Only a flag is kept, because the validation handler is bound to one component; replay binds
    // a new one to its own.
    f.MandatoryTag = FMandatoryFields.count(field) > 0;
    d.Fields.push_back(std::move(f));
  }
  FRecord->Steps.push_back({TkvoXsdBuildStep::bsFinish, index, 0, std::string()});
}

// FRecord must be set on entry, as it is dereferenced unchecked. The outcome shows in FRecord:
// still set when the record is complete, null when a check failed. After a reset the reference r
// is dangling, so each failing branch returns immediately.
void TkvoCustomXsdDataset::FinishRecord() {
  TkvoXsdTreeSkeleton& r = *FRecord;
  if (r.DataSets.size() != static_cast<size_t>(FDataSetList->Count())) {
    FRecord.reset();
    return;
  }
  // Flags set on a dataset after it was finished (the root's abstract flag).
  for (int i = 0; i < FDataSetList->Count(); ++i) {
    TKvoXSDClientDataSet* ds = FDataSetList->Items(i);
    // Replay appends datasets in step order, so list position and recorded index must agree for it
    // to rebuild the same list.
    if (RecordedIndexOf(ds) != i) {
      FRecord.reset();
      return;
    }
    r.DataSets[static_cast<size_t>(i)].Abstrato = ds->Abstrato();
  }
  r.UsedNamespaces = LinesOf(*FUsedNamespaces);
  r.NsPrefixes = LinesOf(*FNsPrefixes);
  r.XpathsNamespaces = LinesOf(*FXpathsNamespaces);
  r.XpathStartNode = FXpathStartNode;
  r.CurrentNsPrefix = FCurrentNsPrefix;
  r.LogIndentLevel = FLogIndentLevel;
  r.EndParsing = FEndParsing;
  r.CurrentSchema = -1;
  for (int i = 0; i < FXmlSchemas->Count(); ++i)
    if (FXmlSchemas->Items(i) == FCurrentXmlSchema) r.CurrentSchema = i;
  // The current schema is stored as a position, for example 1 for the second of three. That only
  // holds if the record has one text per loaded schema, and a current schema missing from the list
  // cannot be stored at all.
  if (r.Schemas.size() != static_cast<size_t>(FXmlSchemas->Count()) || (FCurrentXmlSchema && r.CurrentSchema < 0)) {
    FRecord.reset();
    return;
  }
  if (TkvoXmlSchema* main = FXmlSchemas->Count() > 0 ? FXmlSchemas->Items(0) : nullptr) {
    TkvoDataSet& table = main->SchemaNamespaces();
    db::TField* prefix = table.FieldByName("NsPrefix");
    db::TField* ns = table.FieldByName("Namespace");
    for (table.First(); !table.Eof(); table.Next()) r.MainNamespaces.emplace_back(prefix->AsString(), ns->AsString());
  }
  r.MainAddedFrom = FMainInitialRows;
  // These containers are keyed by pointers into the tree just built and serve only while
  // recording.
  FRecordIndexes.clear();
  FMandatoryFields.clear();
}

// ---------------------------------------------------------------------------
// Replay

void TkvoCustomXsdDataset::ReplaySkeleton(const std::shared_ptr<const TkvoXsdTreeSkeleton>& aSkeleton) {
  const TkvoXsdTreeSkeleton& sk = *aSkeleton;
  // Maps each recorded index to the dataset made for it in this replay. The lookup below gives
  // null for -1, and also for a dataset whose bsNewDataSet step has not run yet, so the steps must
  // keep their recorded order.
  std::vector<TKvoXSDClientDataSet*> made(sk.DataSets.size(), nullptr);
  auto dataSet = [&made](int aIndex) { return aIndex < 0 ? nullptr : made[static_cast<size_t>(aIndex)]; };
  for (const TkvoXsdBuildStep& step : sk.Steps) {
    const TkvoXsdDataSetSkeleton& d = sk.DataSets[static_cast<size_t>(step.DataSet)];
    switch (step.Kind) {
      case TkvoXsdBuildStep::bsNewDataSet: {
        auto owned = std::make_unique<TKvoXSDClientDataSet>();
        TKvoXSDClientDataSet* ds = owned.get();
        ds->SetName(d.Name);
        ds->SetXPath(d.XPath);
        ds->SetTypeName(d.TypeName);
        ds->SetMasterName(d.MasterName);
        ds->SetAssociativo(d.Associativo);
        ds->SetAbstrato(d.Abstrato);
        ds->SetAssociationName(d.AssociationName);
        // Until this release the unique_ptr frees the dataset if a setter throws; afterwards the
        // list holds it.
        FDataSetList->Add(owned.release());
        made[static_cast<size_t>(step.DataSet)] = ds;
        FCurrentDataset = ds;
        break;
      }
      case TkvoXsdBuildStep::bsNewField: {
        TKvoXSDClientDataSet* ds = dataSet(step.DataSet);
        const TkvoXsdFieldSkeleton& f = d.Fields[static_cast<size_t>(step.Field)];
        db::TField* field = nullptr;
        IkvoXSDField* x = nullptr;
        switch (f.Kind) {
          case TkvoXsdFieldSkeleton::fsLink: {
            auto* link = new TKvoFieldLink(ds);
            link->SetBidirecional(f.Bidirecional);
            field = link;
            x = link;
            break;
          }
          case TkvoXsdFieldSkeleton::fsHandle: {
            auto* handle = new TKvoHandleField(ds);
            handle->SetDataSetLink(dataSet(f.DataSetLink));
            if (f.HandleSource >= 0) handle->SetHandleSource(dataSet(f.HandleSource));
            field = handle;
            x = handle;
            break;
          }
          case TkvoXsdFieldSkeleton::fsBlob: {
            auto* blob = new TkvoXSDBlobField(ds);
            field = blob;
            x = blob;
            break;
          }
          case TkvoXsdFieldSkeleton::fsString: {
            auto* text = new TkvoXSDStringField(ds);
            text->SetSize(f.Size);
            field = text;
            x = text;
            break;
          }
        }
        field->SetDisplayWidth(f.DisplayWidth);
        // The field joins the dataset last, once its name, kind and label are set. If one of these
        // calls throws, the field is deleted before the exception goes on.
        try {
          field->SetName(f.Name);
          field->SetFieldName(f.FieldName);
          field->SetFieldKind(db::fkData);
          field->SetDisplayLabel(f.DisplayLabel);
          field->SetDataSet(ds);
        } catch (...) {
          delete field;
          throw;
        }
        x->SetXsdType(f.XsdType);
        for (const std::string& path : f.XPaths) x->GetXPath().Add(path);
        // The handler captures this component, so the field must not be validated after the
        // component is gone.
        if (f.MandatoryTag) field->OnValidate = [this](db::TField* aSender) { MandatoryTagValidate(aSender); };
        break;
      }
      case TkvoXsdBuildStep::bsFinish: {
        TKvoXSDClientDataSet* ds = dataSet(step.DataSet);
        // Links to the data source of the newly made master, which an earlier step must have
        // created. Master and index settings are in place before FinishDataSet runs.
        if (d.MasterSource >= 0) ds->SetMasterSource(dataSet(d.MasterSource)->DataSource());
        ds->SetIndexFieldNames(d.IndexFieldNames);
        ds->SetMasterFields(d.MasterFields);
        FinishDataSet(ds);
        break;
      }
      case TkvoXsdBuildStep::bsAssociation:
        dataSet(step.DataSet)->SetAssociationName(step.Text);
        break;
    }
  }
  FDsPrincipal = FDataSetList->Count() > 0 ? FDataSetList->Items(0) : nullptr;
  FOwnerDataset = nullptr;
  FCurrentDataset = nullptr;
  AssignLines(*FUsedNamespaces, sk.UsedNamespaces);
  AssignLines(*FNsPrefixes, sk.NsPrefixes);
  AssignLines(*FXpathsNamespaces, sk.XpathsNamespaces);
  FXpathStartNode = sk.XpathStartNode;
  FCurrentNsPrefix = sk.CurrentNsPrefix;
  FLogIndentLevel = sk.LogIndentLevel;
  FEndParsing = sk.EndParsing;
  // Schemas are not parsed here. The shared pointer keeps the skeleton and its schema texts alive
  // until EnsureSchemas needs them.
  FPendingSchemas = aSkeleton;
}

void TkvoCustomXsdDataset::EnsureSchemas() const {
  if (!FPendingSchemas) return;
  // The pending pointer is emptied before loading starts, so a nested call returns at once instead
  // of adding the schemas twice. The local copy keeps the skeleton alive through the loop.
  const std::shared_ptr<const TkvoXsdTreeSkeleton> sk = std::move(FPendingSchemas);
  FPendingSchemas.reset();
  auto* self = const_cast<TkvoCustomXsdDataset*>(this);
  for (const TkvoXsdTreeSkeleton::TSchemaText& t : sk->Schemas) {
    auto schema = std::make_unique<TkvoXmlSchema>();
    schema->SetXml(t.Text);
    schema->XmlSchemaName = t.Name;
    // Binds the xsd prefix that selections such as "xsd:schema/xsd:element" rely on.
    schema->AddNameSpace(kXsdSelectionNamespace);
    // An empty list means this is the main schema, the only one to get extra declarations. Rows
    // before MainAddedFrom are skipped: with five rows and a start of 3, only rows 3 and 4 are
    // declared again.
    if (FXmlSchemas->Count() == 0)
      for (size_t i = sk->MainAddedFrom; i < sk->MainNamespaces.size(); ++i)
        schema->AddDeclaration(sk->MainNamespaces[i].first, sk->MainNamespaces[i].second);
    FXmlSchemas->Add(schema.release());
  }
  if (sk->CurrentSchema >= 0 && sk->CurrentSchema < FXmlSchemas->Count())
    self->FCurrentXmlSchema = FXmlSchemas->Items(sk->CurrentSchema);
}

}  // namespace kvo
