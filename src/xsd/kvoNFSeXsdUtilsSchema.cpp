/*
 * Keeps the namespace declarations of a loaded XML schema in a small dataset, along with its
 * target namespace and element form default. SetXml rebuilds all three from the document, and
 * AddDeclaration can append further records. The lookups scan from the first record and stop at
 * the first match, so record order decides between duplicates. Each scan moves the dataset's
 * shared cursor, even in const methods.
 */
#include "xsd/kvoNFSeXsdUtilsSchema.h"

#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Utf8.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"

namespace kvo {

namespace {

constexpr const char* kNsPrefixField = "NsPrefix";
constexpr const char* kNamespaceField = "Namespace";
constexpr int kNsPrefixWidth = 20;
constexpr int kNamespaceWidth = 255;
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

std::string Cut(const std::string& aText, int aWidth) {
  return std::string(rtl::Utf8Left(aText, static_cast<std::size_t>(aWidth)));
}

}  // namespace

TkvoXmlSchema::TkvoXmlSchema(rtl::TComponent* aOwner)
    : TkvoXPath(aOwner), FSchemaNamespaces(std::make_unique<TkvoDataSet>()) {
  FSchemaNamespaces->FieldDefs().Add(kNsPrefixField, db::ftString, kNsPrefixWidth);
  FSchemaNamespaces->FieldDefs().Add(kNamespaceField, db::ftString, kNamespaceWidth);
  FSchemaNamespaces->CreateDataSet();
}

TkvoXmlSchema::~TkvoXmlSchema() = default;

// SetXml passes the whole attribute name as the prefix, so in "xmlns:tns" the leading "xmlns:"
// uses 6 of the 20 characters and leaves 14.
void TkvoXmlSchema::AppendNamespace(const std::string& aPrefix, const std::string& aNamespace) {
  FSchemaNamespaces->Append();
  FSchemaNamespaces->FieldByName(kNsPrefixField)->SetAsString(Cut(aPrefix, kNsPrefixWidth));
  FSchemaNamespaces->FieldByName(kNamespaceField)->SetAsString(Cut(aNamespace, kNamespaceWidth));
  FSchemaNamespaces->Post();
}

void TkvoXmlSchema::SetXml(const std::string& aXml) {
  // Both values are reset before the base class takes the text, so an exception there doesn't
  // leave those of the previous document.
  FTargetNamespace.clear();
  FElementFormDefault = fdtUnqualified;
  TkvoXPath::SetXml(aXml);
  FSchemaNamespaces->EmptyDataSet();
  AddNameSpace(std::string("xmlns:xsd=\"") + kXmlSchemaNamespace + "\"");
  const xml::TXmlDocument& doc = Document();
  // The namespaces in scope on the schema element: being the root, only those
  // it declares itself, in the order written (an undeclaration xmlns="" puts
  // no namespace in scope).
  std::vector<xml::TXmlNode> inScope;
  const xml::TXmlNode root = doc.DocumentElement();
  const bool isSchema = root && root.LocalName() == "schema" && root.NamespaceURI() == kXmlSchemaNamespace;
  if (isSchema)
    for (const xml::TXmlNode& a : root.Attributes())
      if (a.NamespaceURI() == kXmlnsNamespace && !a.Text().empty()) inScope.push_back(a);
  bool hasDefault = false;
  for (const xml::TXmlNode& ns : inScope) hasDefault = hasDefault || ns.NodeName() == "xmlns";
  // Without a default declaration, a record "xmlns" bound to the root's target namespace is made
  // up, so an empty prefix can still be resolved. It goes in first: with targetNamespace "urn:a"
  // and xmlns:tns="urn:a", PrefixOfNamespace("urn:a") returns "xmlns", not "xmlns:tns".
  if (!hasDefault) AppendNamespace("xmlns", isSchema ? root.GetAttribute("targetNamespace") : std::string());
  for (const xml::TXmlNode& ns : inScope) AppendNamespace(ns.NodeName(), ns.Text());

  // This search covers the whole document, so the attribute may sit on any element, while the
  // made-up default above reads the root only.
  FTargetNamespace = doc.SelectSingleNode("//@targetNamespace").Text();
  const xml::TXmlNode form = doc.SelectSingleNode("//@elementFormDefault");
  // Only the exact text "qualified" counts; a missing attribute or another value means
  // unqualified.
  FElementFormDefault = !form.IsNull() && form.Text() == "qualified" ? fdtQualified : fdtUnqualified;
}

std::string TkvoXmlSchema::NamespaceByPrefix(const std::string& aNsPrefix) const {
  // Records hold full attribute names, so "tns" is looked up as "xmlns:tns" and an empty prefix as
  // "xmlns".
  const std::string key = aNsPrefix.empty() ? std::string("xmlns") : "xmlns:" + aNsPrefix;
  db::TField* prefix = FSchemaNamespaces->FieldByName(kNsPrefixField);
  for (FSchemaNamespaces->First(); !FSchemaNamespaces->Eof(); FSchemaNamespaces->Next())
    if (prefix->AsString() == key) return FSchemaNamespaces->FieldByName(kNamespaceField)->AsString();
  throw EkvoXSDException::CreateFmt("Não foi encontrado namespace com o prefixo \"%s\"", aNsPrefix);
}

// The result is the stored attribute name, such as "xmlns:tns", and not the bare prefix that
// NamespaceByPrefix takes.
std::string TkvoXmlSchema::PrefixOfNamespace(const std::string& aNamespace) const {
  db::TField* ns = FSchemaNamespaces->FieldByName(kNamespaceField);
  for (FSchemaNamespaces->First(); !FSchemaNamespaces->Eof(); FSchemaNamespaces->Next())
    if (ns->AsString() == aNamespace) return FSchemaNamespaces->FieldByName(kNsPrefixField)->AsString();
  throw EkvoXSDException::CreateFmt("Não foi encontrado prefixo para o namespace \"%s\"", aNamespace);
}

// Same scan as PrefixOfNamespace, but a namespace without a record gives an empty string instead
// of an exception.
std::string TkvoXmlSchema::FindPrefixOfNamespace(const std::string& aNamespace) const {
  db::TField* ns = FSchemaNamespaces->FieldByName(kNamespaceField);
  for (FSchemaNamespaces->First(); !FSchemaNamespaces->Eof(); FSchemaNamespaces->Next())
    if (ns->AsString() == aNamespace) return FSchemaNamespaces->FieldByName(kNsPrefixField)->AsString();
  return std::string();
}

bool TkvoXmlSchema::HasDeclaration(const std::string& aDeclaration) const {
  db::TField* prefix = FSchemaNamespaces->FieldByName(kNsPrefixField);
  for (FSchemaNamespaces->First(); !FSchemaNamespaces->Eof(); FSchemaNamespaces->Next())
    if (prefix->AsString() == aDeclaration) return true;
  return false;
}

// The record goes to the end with no check for duplicates, so an earlier one with the same name
// still wins in NamespaceByPrefix. The next successful SetXml removes it.
void TkvoXmlSchema::AddDeclaration(const std::string& aDeclaration, const std::string& aNamespace) {
  AppendNamespace(aDeclaration, aNamespace);
}

TkvoXSDFormDefaultType TkvoXmlSchema::ElementFormDefault() const { return FElementFormDefault; }

std::string TkvoXmlSchema::TargetNamespace() const { return FTargetNamespace; }

}  // namespace kvo
