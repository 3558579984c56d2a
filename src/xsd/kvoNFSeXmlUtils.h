// kvoNFSeXmlUtils: the system's wrapper over one XML document.
//
//   TkvoCustomXML   one document and its text
//   TkvoXPath       adds XPath selection with a remembered result
//   IsWellFormedXml answers whether a text loads as XML without a document type declaration
//
// Every schema file, provider answer and document being written passes through
// these classes; the schema classes (kvoNFSeXsdUtilsSchema.h) derive from TkvoXPath.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

namespace kvo {

// One XML document. Loading never fetches anything from outside the text;
// document type declarations are accepted.
class TkvoCustomXML : public rtl::TComponent {
 public:
  explicit TkvoCustomXML(rtl::TComponent* aOwner = nullptr);
  ~TkvoCustomXML() override;
  std::string ClassName() const override { return "TkvoCustomXML"; }

  // Name of the file the document came from; the system never sets it, so it is empty.
  virtual std::string GetFileName() const;
  // The document serialised as text (see xml::TXmlDocument::Xml).
  virtual std::string GetXml() const;
  // Loads aXml into the document, replacing its content. A text that does not
  // load raises rtl::Exception "could not load xml <reason> [<source line>]".
  virtual void SetXml(const std::string& aXml);
  // Declares the prefixes selections may use, replacing the earlier ones:
  // blank-separated xmlns:p="uri" declarations.
  virtual void AddNameSpace(const std::string& aNS);

  std::string FileName() const { return GetFileName(); }
  std::string Xml() const { return GetXml(); }

  // The document itself, for node-level work (creating nodes, relative selections).
  xml::TXmlDocument& Document() noexcept { return *fXML; }
  const xml::TXmlDocument& Document() const noexcept { return *fXML; }

 protected:
  std::unique_ptr<xml::TXmlDocument> fXML;
};

// A document with XPath selection; the last single-node and multi-node results
// stay until the next selection of the same kind.
class TkvoXPath : public TkvoCustomXML {
 public:
  explicit TkvoXPath(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TkvoXPath"; }

  virtual xml::TXmlNode GetSelectedNode() const;
  virtual xml::TXmlNodeList GetSelectedNodes() const;
  virtual void SetSelectedNode(const xml::TXmlNode& aNode);
  // The document's last top-level node, or null.
  virtual xml::TXmlNode GetLastNode() const;
  virtual void SetSelectedNodes(const xml::TXmlNodeList& aNodes);
  // Selects the first node of aXPath on the whole document into SelectedNode
  // (null when nothing matches) and answers whether one was found. A malformed
  // expression or an undeclared prefix raises xml::EXmlError.
  virtual bool SelectSingleNode(const std::string& aXPath);
  // Selects every node of aXPath into SelectedNodes (empty when nothing
  // matches) and answers whether there is at least one.
  virtual bool SelectNodes(const std::string& aXPath);

  xml::TXmlNode SelectedNode() const { return GetSelectedNode(); }
  xml::TXmlNodeList SelectedNodes() const { return GetSelectedNodes(); }

 protected:
  xml::TXmlNode FSelectedNode;
  xml::TXmlNodeList FSelectedNodes;
};

// True when aText loads as XML; a text carrying a document type declaration answers false.
bool IsWellFormedXml(const std::string& aText);

}  // namespace kvo
