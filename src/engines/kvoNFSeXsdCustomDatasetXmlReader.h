// kvoNFSeXsdCustomDataset, XML reader half: TKvoConvertXMLToDataSet fills a
// built dataset tree from an XML document, typically a provider's answer.
//
// The walk keeps a path of local names (prefixes and namespaces of the input
// play no part): every element whose path is a dataset's XPath (or, for the
// root and the associative datasets, whose name is the dataset's name) gives
// one appended and posted record; every leaf element and attribute below it
// sets the field of the current dataset whose XPath is its path. Anything
// else is skipped without error. Reading never empties the tree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engines/kvoNFSeXsdCustomDatasetWriter.h"

namespace kvo {

class TkvoHelmUtils;

class TKvoConvertXMLToDataSet : public TkvoConvertFactory {
 public:
  explicit TKvoConvertXMLToDataSet(TkvoCustomXsdDataset* aCustomXsdDataset);
  ~TKvoConvertXMLToDataSet() override;
  std::string ClassName() const override { return "TKvoConvertXMLToDataSet"; }

  // The parsed input document.
  virtual TkvoXPath& GetXml() const { return *FXml; }
  // The dataset whose record is being filled; nullptr outside a reading.
  virtual TKvoXSDClientDataSet* GetDsAtual() const { return FDsAtual; }
  virtual void SetDsAtual(TKvoXSDClientDataSet* aValue) { FDsAtual = aValue; }

  // Stores the name and, when not empty, parses the file's text (load errors raise).
  void SetFileName(const std::string& aValue) override;
  // Stores the text and parses it; an empty text leaves the document empty.
  void SetFileContent(const std::string& aValue) override;
  // Reads the document into the tree.
  void PopulaDataSet() override;

  // True when no child of aNode is an element or an attribute.
  virtual bool HasNoElementChildren(const xml::TXmlNode& aNode) const;
  // The first dataset (list order) whose XPath is aXPath, or whose XPath is
  // empty and whose name is aName; exact comparisons. nullptr when none.
  virtual TKvoXSDClientDataSet* FindDataSetForNode(const std::string& aName, const std::string& aXPath);
  // Reads aNode, whose path is aXPath, and everything below it (a walk with
  // its own stack: the depth of the document is not the depth of the call).
  virtual void ReadNode(const xml::TXmlNode& aNode, const std::string& aXPath);

  // While one lives on a thread, the readers of that thread given a text
  // equal to aText (compared byte for byte) read aDocument's tree instead of
  // parsing the text again. aDocument must be what the reader's own load
  // gives (no document type declaration, blank text dropped) and is only
  // read; a null aDocument offers nothing. Both must outlive the offer (it
  // keeps references). The script layer offers the answer it has parsed for
  // its XML functions.
  class TSharedDocument {
   public:
    TSharedDocument(const std::string& aText, const xml::TXmlDocument* aDocument) noexcept;
    ~TSharedDocument();
    TSharedDocument(const TSharedDocument&) = delete;
    TSharedDocument& operator=(const TSharedDocument&) = delete;
    // The document offered on this thread for aText, or null.
    static const xml::TXmlDocument* For(const std::string& aText) noexcept;

   private:
    const std::string& FText;
    const xml::TXmlDocument* FDocument;
    TSharedDocument* FOuter;
  };

  // Dataset and field lookups through hash tables (true, the default) or by
  // scanning the lists (false); same results.
  void SetUseLookupIndex(bool aValue) noexcept { FUseLookupIndex = aValue; }

 private:
  // Parses aText into FXml; a document type declaration is refused with the system's own error.
  void LoadDocument(const std::string& aText);
  void BuildLookups();
  // FindDataSetForNode without copying the name.
  TKvoXSDClientDataSet* FindDataSet(std::string_view aName, const std::string& aXPath);
  db::TField* FieldOf(TKvoXSDClientDataSet* aDataSet, const std::string& aXPath);

  // Hash and equality that also take a string_view, so lookups copy no key.
  struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view a) const noexcept { return std::hash<std::string_view>{}(a); }
  };
  using TTextMap = std::unordered_map<std::string, int, TTextHash, std::equal_to<>>;
  using TFieldMemo = std::unordered_map<std::string, db::TField*, TTextHash, std::equal_to<>>;

  std::unique_ptr<TkvoXPath> FXml;
  TKvoXSDClientDataSet* FDsAtual = nullptr;
  std::unique_ptr<TkvoHelmUtils> FUtils;
  bool FUseLookupIndex = true;
  TTextMap FDataSetByXPath;
  TTextMap FDataSetByName;
  // Per dataset: folded XPath -> first field holding it.
  std::unordered_map<const TKvoXSDClientDataSet*, std::unordered_map<std::string, db::TField*>> FFieldByXPath;
  // Per dataset: path as met in the document -> its field (or none).
  std::unordered_map<const TKvoXSDClientDataSet*, TFieldMemo> FFieldByPath;
  const TKvoXSDClientDataSet* FMemoDataSet = nullptr;  // the dataset of FMemo
  TFieldMemo* FMemo = nullptr;
};

}  // namespace kvo
