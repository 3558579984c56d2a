// XmlDom: the XML document object model the system works with, over libxml2.
//
// A TXmlDocument holds one tree loaded from text or built node by node. Nodes
// are lightweight handles (TXmlNode) that keep the tree they belong to alive, so
// a node can never outlive its tree: loading new text into a document gives it a
// new tree, and handles taken before keep the old one until they are dropped.
//
// Loading never reads anything from outside the text: no external DTD, no
// external entity, no network. Entity expansion stays within libxml2's limits, so
// an exponential entity document fails to load with an error.
//
// XPath 1.0 selections run on the document or relative to a node, with prefixes
// declared through SetSelectionNamespaces as a list like
//   xmlns:p="uri" xmlns:q="uri2"
// Compiled expressions are cached per tree, and position paths such as
// "p:a/p:b[3]/p:c" are answered from an index of children, so repeated
// selections are cheap. docs/xml-layer.md lists the loading, serialisation and
// selection rules.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace xml {

// Misuse of the DOM: a malformed or non-node XPath expression, an undeclared
// prefix, an invalid name, a node of another tree.
class EXmlError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EXmlError"; }
};

// Name rules of XML namespaces: a qualified name ("p:local" or "local") and a
// name without colon, as the DOM checks the names it is given.
bool IsValidQName(const std::string& aName);
bool IsValidNCName(const std::string& aName);
// The namespace the prefix "xml" stands for.
extern const char* const kXmlNamespace;

// libxml2's serialisation rules, for writers that write XML text themselves
// (the DOM's element writer, the send writer): a text ("<", ">", "&", CR
// escaped), an attribute value (also '"', LF and tab), a namespace name in
// quotes (double quotes; single ones when it holds a double quote; double
// ones with &quot; when it holds both) and a CDATA section (a "]]>" inside
// ends one section and the rest goes in the next).
void AppendEscapedText(std::string& aOut, std::string_view aText);
void AppendEscapedAttribute(std::string& aOut, std::string_view aText);
void AppendQuoted(std::string& aOut, std::string_view aText);
void AppendCData(std::string& aOut, std::string_view aText);

// Description of the first error that stopped a load.
struct TXmlParseError {
  int ErrorCode = 0;      // libxml2 error number; 0 when the last load succeeded
  std::string Reason;     // what was wrong, one line of text
  int Line = 0;           // 1-based line of the error in the loaded text (0 when unknown)
  int LinePos = 0;        // 1-based column of the error (0 when unknown)
  std::string SrcText;    // the text of that line
  bool DocumentTypeRefused = false;  // the load stopped at a document type declaration (SetProhibitDTD)
};

// Node kinds, numbered as the DOM numbers them.
enum class TXmlNodeType {
  Invalid = 0,                // a null handle
  Element = 1,
  Attribute = 2,              // also namespace declarations and namespace-axis nodes
  Text = 3,
  CData = 4,
  EntityReference = 5,
  Entity = 6,
  ProcessingInstruction = 7,  // also the XML declaration
  Comment = 8,
  Document = 9,
  DocumentType = 10,
  DocumentFragment = 11,
  Notation = 12,
};

namespace detail {
struct Tree;
struct NsNode;
}  // namespace detail

class TXmlNodeList;
class TXmlAttributeMap;

// A handle to one node of a tree. Copying a handle copies the reference; a
// default-constructed handle is null, and every query on a null handle answers
// an empty value.
class TXmlNode {
 public:
  TXmlNode() = default;

  // True when the handle points at a node.
  bool IsNull() const noexcept { return !FTree; }
  explicit operator bool() const noexcept { return !IsNull(); }
  // Two handles are equal when they point at the same node (namespace nodes: same declaration).
  bool operator==(const TXmlNode& aOther) const noexcept;

  // The kind of node.
  TXmlNodeType NodeType() const;
  // The qualified name: "p:name" for elements and attributes, "xmlns:p" or "xmlns"
  // for namespace nodes, "#text", "#cdata-section", "#comment", "#document", the
  // target of a processing instruction.
  std::string NodeName() const;
  // The name without prefix ("base name"); for a namespace node "xmlns:p" the
  // prefix p, for "xmlns" the text xmlns; empty for text, CDATA, comments and documents.
  std::string LocalName() const;
  // The namespace name of an element or attribute; empty when it has none.
  std::string NamespaceURI() const;
  // The prefix of an element or attribute; empty when it has none.
  std::string Prefix() const;

  // All descendant text and CDATA concatenated (elements, documents); the value
  // of attributes, text, CDATA, comments and processing instructions.
  std::string Text() const;
  // Elements: replaces every child with one text node (none for an empty text).
  // Other nodes: replaces their value.
  void SetText(const std::string& aText);
  // The DOM node value: empty for elements and documents, otherwise as Text.
  std::string NodeValue() const;
  // The typed value; the system's documents carry no data types, so it is the text.
  std::string TypedValue() const { return Text(); }
  // The node serialised as XML (an element with its content; an attribute as name="value").
  std::string Xml() const;

  TXmlNode ParentNode() const;      // element, document, or null (attributes: null)
  TXmlNode FirstChild() const;
  TXmlNode LastChild() const;
  TXmlNode NextSibling() const;
  TXmlNode PreviousSibling() const;
  bool HasChildNodes() const;
  // The children in document order (attributes are not children).
  TXmlNodeList ChildNodes() const;
  // Attributes of an element, namespace declarations first, then the others in
  // document order; an empty map for other nodes.
  TXmlAttributeMap Attributes() const;
  // The value of the attribute named aName (qualified name), or empty.
  std::string GetAttribute(const std::string& aName) const;
  bool HasAttribute(const std::string& aName) const;
  // Sets an attribute on an element, replacing one of the same name. "xmlns" and
  // "xmlns:p" declare namespaces; "p:name" binds p when it is declared in scope.
  void SetAttribute(const std::string& aName, const std::string& aValue);
  // Removes the attribute named aName; nothing when there is none.
  void RemoveAttribute(const std::string& aName);

  // First node that aXPath selects relative to this node, or null.
  TXmlNode SelectSingleNode(const std::string& aXPath) const;
  // Every node that aXPath selects relative to this node, in document order.
  TXmlNodeList SelectNodes(const std::string& aXPath) const;

  // Appends aChild (a node of the same tree, taken from wherever it was) as the
  // last child of this element or document; answers aChild.
  TXmlNode AppendChild(const TXmlNode& aChild);
  // Detaches aChild from this node; answers it. The node stays usable.
  TXmlNode RemoveChild(const TXmlNode& aChild);
  // Creates an element and appends it as the last child of this element or
  // document; answers it. The tree and its text are the same as after
  // AppendChild(CreateElement(aName, aNamespaceURI)), but a binding the new
  // scope already has is used instead of being declared and dropped again.
  TXmlNode AppendElement(const std::string& aName, const std::string& aNamespaceURI = std::string());

 private:
  friend class TXmlDocument;
  friend class TXmlNodeList;
  friend class TXmlAttributeMap;
  friend class TXmlNodeView;
  friend struct detail::Tree;
  TXmlNode(std::shared_ptr<detail::Tree> aTree, void* aNode, std::shared_ptr<const detail::NsNode> aNs = {});
  void RequireElement(const char* aWhat) const;

  std::shared_ptr<detail::Tree> FTree;
  void* FNode = nullptr;                      // xmlNodePtr (or xmlAttrPtr)
  std::shared_ptr<const detail::NsNode> FNs;  // set for namespace nodes
};

// A node of a tree seen through a plain pointer, for walks that read a whole
// document: copying a view takes no reference to the tree, so the caller keeps
// the tree alive (its document, or a handle to one of its nodes) for as long
// as it uses views of it. Names are read in place. Answers are those of
// TXmlNode; namespace declarations are not nodes here, an element's are read
// through Declarations.
class TXmlNodeView {
 public:
  TXmlNodeView() = default;
  // The node of aNode; null for a null handle and for namespace nodes.
  explicit TXmlNodeView(const TXmlNode& aNode) noexcept;

  explicit operator bool() const noexcept { return FNode != nullptr; }
  TXmlNodeType NodeType() const noexcept;
  // As TXmlNode::LocalName, without a copy (empty for the nodes that have none).
  std::string_view LocalName() const noexcept;
  // As TXmlNode::Text.
  std::string Text() const;
  // Whether Text() is empty, found without building it.
  bool TextIsEmpty() const;
  TXmlNodeView FirstChild() const noexcept;   // elements and documents
  TXmlNodeView NextSibling() const noexcept;  // null for attributes: see NextAttribute
  bool HasChildNodes() const noexcept { return static_cast<bool>(FirstChild()); }
  // The first attribute of an element (namespace declarations are not among them).
  TXmlNodeView FirstAttribute() const noexcept;
  // The attribute after this one.
  TXmlNodeView NextAttribute() const noexcept;
  // Whether an element has attributes or namespace declarations (a non-empty Attributes()).
  bool HasAttributes() const noexcept;
  // The namespace declarations of an element in the order written, as
  // (prefix, uri); the prefix is empty for a default declaration.
  std::vector<std::pair<std::string_view, std::string_view>> Declarations() const;

 private:
  explicit TXmlNodeView(void* aNode) noexcept : FNode(aNode) {}
  void* FNode = nullptr;  // xmlNodePtr (or xmlAttrPtr)
};

// An ordered list of node handles (a snapshot: later changes of the tree do not alter it).
class TXmlNodeList {
 public:
  TXmlNodeList() = default;
  explicit TXmlNodeList(std::vector<TXmlNode> aItems) : FItems(std::move(aItems)) {}

  // The number of nodes.
  int Length() const noexcept { return static_cast<int>(FItems.size()); }
  // The node at aIndex (from 0), or null when out of range.
  TXmlNode Item(int aIndex) const;
  auto begin() const noexcept { return FItems.begin(); }
  auto end() const noexcept { return FItems.end(); }

 private:
  std::vector<TXmlNode> FItems;
};

// The attributes of one element.
class TXmlAttributeMap {
 public:
  TXmlAttributeMap() = default;
  explicit TXmlAttributeMap(TXmlNodeList aItems) : FItems(std::move(aItems)) {}

  int Length() const noexcept { return FItems.Length(); }
  // The attribute at aIndex (from 0), or null.
  TXmlNode Item(int aIndex) const { return FItems.Item(aIndex); }
  // The attribute whose qualified name is aName, or null.
  TXmlNode GetNamedItem(const std::string& aName) const;
  // The attribute with local name aLocalName in namespace aNamespaceURI (an empty
  // namespace means an attribute without namespace), or null.
  TXmlNode GetQualifiedItem(const std::string& aLocalName, const std::string& aNamespaceURI) const;
  auto begin() const noexcept { return FItems.begin(); }
  auto end() const noexcept { return FItems.end(); }

 private:
  TXmlNodeList FItems;
};

// One XML document.
class TXmlDocument {
 public:
  // An empty document (no nodes).
  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // When true, a text that carries a document type declaration fails to load.
  // Off by default: declarations are accepted (never loaded from outside).
  void SetProhibitDTD(bool aValue) noexcept { FProhibitDTD = aValue; }
  bool ProhibitDTD() const noexcept { return FProhibitDTD; }

  // When false (the default), text nodes holding only white space between
  // elements are dropped on load, unless xml:space="preserve" is in force;
  // when true every text node is kept.
  void SetPreserveWhiteSpace(bool aValue) noexcept { FPreserveWhiteSpace = aValue; }
  bool PreserveWhiteSpace() const noexcept { return FPreserveWhiteSpace; }

  // Loads aText (UTF-8; an encoding declaration inside is ignored) and answers
  // whether it is well-formed XML with well-formed namespaces. On failure the
  // document is empty and ParseError describes the first error.
  bool LoadXml(const std::string& aText);
  // From now on this document reads the tree of aSource instead of its own:
  // both see one tree, with its changes and its selection namespaces, so this
  // is for documents that are only read (a text parsed once and read by two
  // owners). The tree lives as long as either document or a handle to it.
  void ShareTree(const TXmlDocument& aSource);
  // Forgets the XML declaration the loaded text had: Xml() then writes none,
  // as for a text loaded without one (for every document sharing the tree).
  void ForgetDeclaration() noexcept;
  // Whether nothing but this document refers to its tree (no other document
  // shares it, no handle to one of its nodes is held).
  bool HoldsTreeAlone() const noexcept { return FTree.use_count() == 1; }
  // The error of the last load (ErrorCode 0 after a successful one).
  const TXmlParseError& ParseError() const noexcept { return FParseError; }

  // The document as text: the XML declaration when the loaded text had one, then
  // every top-level node, each followed by CR LF. Empty for an empty document.
  std::string Xml() const;

  // Declares the prefixes selections may use, replacing the earlier ones: a
  // blank-separated list of xmlns:prefix="uri" (or single quotes). A default
  // declaration xmlns="uri" is accepted and has no effect on XPath 1.0.
  // Raises EXmlError for a malformed list.
  void SetSelectionNamespaces(const std::string& aDeclarations);
  const std::string& SelectionNamespaces() const noexcept { return FSelectionNamespaces; }

  // Position paths ("p:a/p:b[3]/@c") are answered from an index of children
  // (on by default); off sends every selection to the general evaluator. Both
  // give the same nodes; the switch exists so that they can be compared.
  void SetFastPositionPaths(bool aValue) noexcept;
  // Elements of a parsed tree are written out by the DOM's own walk (on by
  // default); off sends them to libxml2's serialiser. Both give the same text;
  // the switch exists so that they can be compared.
  void SetDirectWriting(bool aValue) noexcept;

  // The document node (parent of the top-level nodes).
  TXmlNode DocumentNode() const;
  // The root element, or null.
  TXmlNode DocumentElement() const;

  // Selections relative to the document node.
  TXmlNode SelectSingleNode(const std::string& aXPath) const { return DocumentNode().SelectSingleNode(aXPath); }
  TXmlNodeList SelectNodes(const std::string& aXPath) const { return DocumentNode().SelectNodes(aXPath); }

  // A new element, not yet in the tree. aName may carry a prefix; with a
  // non-empty aNamespaceURI the element is in that namespace (declared where it
  // is needed when serialised). A prefixed name without namespace raises EXmlError.
  TXmlNode CreateElement(const std::string& aName, const std::string& aNamespaceURI = std::string());
  TXmlNode CreateTextNode(const std::string& aText);
  TXmlNode CreateCDATASection(const std::string& aText);
  TXmlNode CreateComment(const std::string& aText);

 private:
  void NewTree(void* aDoc);

  std::shared_ptr<detail::Tree> FTree;
  bool FProhibitDTD = false;
  bool FFastPaths = true;
  bool FDirectWriting = true;
  bool FPreserveWhiteSpace = false;
  std::string FSelectionNamespaces;
  std::vector<std::pair<std::string, std::string>> FNamespaces;  // prefix, uri
  TXmlParseError FParseError;
};

}  // namespace xml
