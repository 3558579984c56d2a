// kvoNFSeXsdDataset: TkvoXSDDataset, the dataset tree as the rest of the
// system uses it. It takes its build options from one section of a mapping
// file, loads records from TX2 or XML (files or texts) through the engine of
// the kind of input, writes itself out as XML, hands scripts handlers of its
// datasets, and writes a mapping-file skeleton for its tree.
//
//   TkvoXSDDataset ds(nullptr, "prov/Mapping.txt", "XML", true);
//   ds.LoadFromTx2Content(tx2);
//   std::string xml = ds.AsXML();
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/kvoNFSeXsdCustomDatasetWriter.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace kvo {

class TkvoXSDDataset : public TkvoCustomXsdDataset {
 public:
  // FileType ftTx2, a handler list, DefaultBeforeReadRecord as OnBeforeReadRecord.
  explicit TkvoXSDDataset(rtl::TComponent* AOwner = nullptr);
  // Checks that aMappingFile exists (EkvoXSDFileNotFound), reads section
  // aConfigSection of it and, with ACreateDatasets, builds the tree.
  TkvoXSDDataset(rtl::TComponent* AOwner, const std::string& aMappingFile, const std::string& aConfigSection,
                 bool ACreateDatasets);
  ~TkvoXSDDataset() override;
  std::string ClassName() const override { return "TkvoXSDDataset"; }

  // Reads the configuration section into the build and writing options.
  // EkvoXSDException "Propriedade ConfigSection não configurada." without a
  // section name; a section the file does not hold changes nothing.
  virtual void ReadConfigSection();
  virtual TkvoXsdClientDatasetHandlerList& GetHandlerList() const { return *FHandlerList; }

  virtual std::string GetXSDElementName() const { return FXSDElementName; }
  virtual void SetXSDElementName(const std::string& aValue) { FXSDElementName = aValue; }
  virtual std::string GetXSDStartNode() const { return FXSDStartNode; }
  virtual void SetXSDStartNode(const std::string& aValue) { FXSDStartNode = aValue; }
  // Full path of the input file; empty when the input is a text. Setting a
  // name under which no file exists raises EkvoXSDException.
  virtual std::string GetFileName() const { return FFilename; }
  virtual void SetFileName(const std::string& aValue);
  // Kind of input; changing it frees the engine.
  virtual TkvoFileType GetFileType() const { return FFileType; }
  virtual void SetFileType(TkvoFileType aValue);
  virtual std::string GetFileContent() const { return FFileContent; }
  virtual void SetFileContent(const std::string& aValue) { FFileContent = aValue; }
  virtual std::string GetConfigSection() const { return FConfigSection; }
  // Stores the name and reads the section.
  virtual void SetConfigSection(const std::string& aValue);
  // Loads the mapping file (base behaviour) and reads the section.
  void SetMappingFileName(const std::string& aValue) override;

  // The tree's own OnBeforeReadRecord: a field is written when it has a value
  // or its first XPath is a mandatory tag of the mapping file.
  virtual void DefaultBeforeReadRecord(TKvoXSDClientDataSet* aDataSet);
  // The engine of FileType (made on first use) with the input handed over.
  // EkvoXSDException for ftRec, which has no engine.
  virtual TkvoConvertFactory* GetConverter();
  // Builds the tree when needed and reads the input into it.
  virtual void PopulateDataSets();
  // Builds the tree: StartNode := XSDStartNode, then the build of XSDElementName.
  virtual void CreateXSDDataset();
  // The base build; forgets what DefaultBeforeReadRecord knew of the old tree.
  void CreateXsdDataSet(const std::string& aElementName) override;
  virtual void LoadFromTx2(const std::string& Tx2FileName);
  virtual void LoadFromTx2Content(const std::string& aTx2Content);
  virtual void LoadFromXMLFile(const std::string& XMLFileName);
  virtual void LoadFromXMLContent(const std::string& XML);
  // The tree as XML (built first when needed).
  virtual std::string AsXML();
  // The handler of the dataset named DataSetName (the same one every time);
  // EkvoXSDException "DataSet <name> não foi encontrado".
  virtual TkvoXsdClientDatasetHandler* DataSetByName(const std::string& DataSetName);
  // Replaces aStrings' lines with a mapping-file skeleton for the built tree.
  virtual void GenerateMapping(rtl::TStrings& aStrings);

 protected:
  virtual void DoCreate() {}
  virtual void DoDestroy() {}

 private:
  std::string FFilename;
  std::unique_ptr<TkvoConvertFactory> FConverter;
  std::string FXSDElementName;
  std::string FXSDStartNode;
  TkvoFileType FFileType = ftTx2;
  std::string FFileContent;
  std::unique_ptr<TkvoXsdClientDatasetHandlerList> FHandlerList;
  std::string FConfigSection;
  // Per dataset, its value fields (no handle, no link) with their XSD interface,
  // known for the field count they were found with.
  struct TValueFields {
    int FieldCount = 0;
    std::vector<std::pair<db::TField*, IkvoXSDField*>> Fields;
  };
  std::unordered_map<const TKvoXSDClientDataSet*, TValueFields> FValueFields;
};

}  // namespace kvo
