// kvoNFSeXsdUtils, schema part: one loaded XSD file with its namespace table
// (TkvoXmlSchema), the owning list of a tree's schema files (TkvoXmlSchemaList)
// and the node holder offered to scripts (TkvoXmlNode).
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "xsd/kvoNFSeXmlUtils.h"

namespace kvo {

class TkvoDataSet;

// Whether local elements of a schema are in its target namespace.
enum TkvoXSDFormDefaultType { fdtQualified, fdtUnqualified };

// Namespace of XML Schema, as the schema classes declare it for selections.
inline constexpr const char* kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

// One XSD file: a document that answers namespace questions about itself.
//
// The namespace table (fields "NsPrefix", 20 characters, and "Namespace", 255
// characters; longer values are cut when stored) is rebuilt on every SetXml:
// first a row "xmlns" with the target namespace when the root declares no
// default namespace, then one row per namespace declaration in scope on the
// root, in document order ("xmlns" or "xmlns:" followed by the prefix).
class TkvoXmlSchema : public TkvoXPath {
 public:
  explicit TkvoXmlSchema(rtl::TComponent* aOwner = nullptr);
  ~TkvoXmlSchema() override;
  std::string ClassName() const override { return "TkvoXmlSchema"; }

  // Loads the schema text (failures raise as TkvoCustomXML::SetXml does) and
  // rebuilds the namespace table. Leaves the selection prefix xsd declared.
  void SetXml(const std::string& aXml) override;

  // The namespace that aNsPrefix stands for; an empty prefix asks for the
  // default namespace. EkvoXSDException "Não foi encontrado namespace com o
  // prefixo \"<prefix>\"" when the table has no such row (letter case counts).
  std::string NamespaceByPrefix(const std::string& aNsPrefix) const;
  // The declaration name stored for aNamespace ("xmlns" or "xmlns:p"), first row
  // first. EkvoXSDException "Não foi encontrado prefixo para o namespace \"<ns>\"".
  std::string PrefixOfNamespace(const std::string& aNamespace) const;
  // The declaration name stored for aNamespace, first row first, or empty when
  // the table has none (no raise).
  std::string FindPrefixOfNamespace(const std::string& aNamespace) const;
  // Whether the table has a row of the declaration name aDeclaration ("xmlns"
  // or "xmlns:p", letter case counts).
  bool HasDeclaration(const std::string& aDeclaration) const;
  // Appends the row aDeclaration = aNamespace: a declaration that users of the
  // schema need although its root lacks it (the builder adds those of imported
  // namespaces it records, see TkvoCustomXsdDataset::RelateXPathToNamespace).
  // The next SetXml forgets it.
  void AddDeclaration(const std::string& aDeclaration, const std::string& aNamespace);
  // fdtQualified when the first elementFormDefault attribute of the document is
  // "qualified"; fdtUnqualified otherwise (none, unqualified, anything else).
  TkvoXSDFormDefaultType ElementFormDefault() const;
  // The first targetNamespace attribute of the document, or empty.
  std::string TargetNamespace() const;

  // The namespace table (read it, do not change it).
  TkvoDataSet& SchemaNamespaces() const noexcept { return *FSchemaNamespaces; }

  // File name of the schema (no directory), set by whoever loads the file.
  std::string XmlSchemaName;
  // Free for scripts; the system neither sets nor reads it.
  std::string NsPrefix;

 private:
  void AppendNamespace(const std::string& aPrefix, const std::string& aNamespace);

  std::unique_ptr<TkvoDataSet> FSchemaNamespaces;
  // Read once per load: the builder asks for them for every reference it resolves.
  std::string FTargetNamespace;
  TkvoXSDFormDefaultType FElementFormDefault = fdtUnqualified;
};

// The schema files of one dataset tree; the list owns them (Clear frees them).
class TkvoXmlSchemaList : public rtl::TComponentList {
 public:
  TkvoXmlSchemaList() : rtl::TComponentList(true) {}
  std::string ClassName() const override { return "TkvoXmlSchemaList"; }

  // Appends aSchemaXml (taking ownership) and answers its index.
  int Add(TkvoXmlSchema* aSchemaXml) { return rtl::TComponentList::Add(aSchemaXml); }
  // The schema at aIndex (EListError when out of range).
  TkvoXmlSchema* Items(int aIndex) const { return static_cast<TkvoXmlSchema*>(rtl::TComponentList::Items(aIndex)); }
  void SetItems(int aIndex, TkvoXmlSchema* aSchema) { rtl::TComponentList::SetItems(aIndex, aSchema); }
  TkvoXmlSchema* operator[](int aIndex) const { return Items(aIndex); }
};

// A DOM node kept in an object list by a script.
class TkvoXmlNode : public rtl::TObject {
 public:
  std::string ClassName() const override { return "TkvoXmlNode"; }
  xml::TXmlNode Node;
};

}  // namespace kvo
