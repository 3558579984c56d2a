// XmlDom over libxml2. See XmlDom.h for the model.
//
// Memory: every tree (detail::Tree) owns one xmlDoc. Nodes created by the
// document and nodes detached from the tree are kept in the tree's list of
// orphans and freed with it, never earlier, so a handle stays valid as long as
// it holds the tree. No operation of this unit frees a node a handle may point at.
#include "platform/xml/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace xml {

bool IsValidQName(const std::string& aName) {
  return !aName.empty() && xmlValidateQName(reinterpret_cast<const xmlChar*>(aName.c_str()), 0) == 0;
}

bool IsValidNCName(const std::string& aName) {
  return !aName.empty() && xmlValidateNCName(reinterpret_cast<const xmlChar*>(aName.c_str()), 0) == 0;
}

const char* const kXmlNamespace = reinterpret_cast<const char*>(XML_XML_NAMESPACE);

// A namespace as the DOM's serialisation quotes it: double quotes, or single
// ones around a text holding a double quote (both kinds: &quot; inside double).
void AppendQuoted(std::string& aOut, std::string_view aText) {
  if (aText.find('"') == std::string_view::npos) {
    aOut += '"';
    aOut.append(aText);
    aOut += '"';
  } else if (aText.find('\'') == std::string_view::npos) {
    aOut += '\'';
    aOut.append(aText);
    aOut += '\'';
  } else {
    aOut += '"';
    for (char c : aText) {
      if (c == '"') aOut += "&quot;";
      else aOut += c;
    }
    aOut += '"';
  }
}

void AppendEscapedText(std::string& aOut, std::string_view aText) {
  size_t from = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    const char* rep;
    switch (aText[i]) {
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '&': rep = "&amp;"; break;
      case '\r': rep = "&#13;"; break;
      default: continue;
    }
    aOut.append(aText, from, i - from);
    aOut += rep;
    from = i + 1;
  }
  aOut.append(aText, from, std::string_view::npos);
}

void AppendEscapedAttribute(std::string& aOut, std::string_view aText) {
  size_t from = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    const char* rep;
    switch (aText[i]) {
      case '\n': rep = "&#10;"; break;
      case '\r': rep = "&#13;"; break;
      case '\t': rep = "&#9;"; break;
      case '"': rep = "&quot;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '&': rep = "&amp;"; break;
      default: continue;
    }
    aOut.append(aText, from, i - from);
    aOut += rep;
    from = i + 1;
  }
  aOut.append(aText, from, std::string_view::npos);
}

// A CDATA section; a "]]>" inside ends one section and starts the next.
void AppendCData(std::string& aOut, std::string_view aText) {
  if (aText.empty()) {
    aOut += "<![CDATA[]]>";
    return;
  }
  size_t start = 0;
  for (size_t end = 0; end < aText.size(); ++end) {
    if (aText.substr(end, 3) == "]]>") {
      end += 2;
      aOut += "<![CDATA[";
      aOut.append(aText.substr(start, end - start));
      aOut += "]]>";
      start = end;
    }
  }
  if (start < aText.size()) {
    aOut += "<![CDATA[";
    aOut.append(aText.substr(start));
    aOut += "]]>";
  }
}

namespace {

const char* const kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
std::string S(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }
// Whether two libxml2 texts are equal, a missing one counting as empty; no copies.
bool SameText(const xmlChar* a, const xmlChar* b) {
  static const xmlChar kEmpty[] = {0};
  return xmlStrEqual(a ? a : kEmpty, b ? b : kEmpty) != 0;
}
bool IsEmptyText(const xmlChar* s) { return s == nullptr || *s == 0; }

// Text that libxml2 allocated, released after copying.
std::string Take(xmlChar* s) {
  std::string r = S(s);
  if (s) xmlFree(s);
  return r;
}

// The value of an attribute; most hold one text node, read without a copy by libxml2.
std::string AttributeValue(xmlAttrPtr aAttr) {
  const xmlNodePtr text = aAttr->children;
  if (!text) return {};
  if (text->type == XML_TEXT_NODE && !text->next) return S(text->content);
  return Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(aAttr)));
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Refuses every external resource while one of our parses runs on this thread;
// other users of libxml2 in the process keep the loader they had.
thread_local bool tParsing = false;
xmlExternalEntityLoader gPreviousLoader = nullptr;

xmlParserInputPtr RefusingLoader(const char* aUrl, const char* aId, xmlParserCtxtPtr aCtxt) {
  if (tParsing) return nullptr;
  return gPreviousLoader ? gPreviousLoader(aUrl, aId, aCtxt) : nullptr;
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    gPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefusingLoader);
  });
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}

// State of one parse: the first error worth reporting.
struct ParseState {
  bool HasError = false;
  TXmlParseError Error;
};
thread_local ParseState* tParse = nullptr;

void OnParseError(void*, xmlErrorPtr aError) {
  if (!tParse || !aError || tParse->HasError) return;
  if (aError->level < XML_ERR_ERROR) return;  // warnings do not fail a load
  tParse->HasError = true;
  tParse->Error.ErrorCode = aError->code;
  tParse->Error.Reason = TrimLine(aError->message ? aError->message : "");
  tParse->Error.Line = aError->line;
  tParse->Error.LinePos = aError->int2;
}

// External subsets and entities are never resolved, whatever global defaults
// another user of libxml2 in the process may have set.
void IgnoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void OnInternalSubsetProhibited(void* aCtx, const xmlChar*, const xmlChar*, const xmlChar*) {
  if (tParse && !tParse->HasError) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(aCtx);
    tParse->HasError = true;
    tParse->Error.ErrorCode = XML_ERR_USER_STOP;
    tParse->Error.Reason = "DTD is prohibited.";
    tParse->Error.DocumentTypeRefused = true;
    tParse->Error.Line = ctxt->input ? ctxt->input->line : 0;
    tParse->Error.LinePos = ctxt->input ? ctxt->input->col : 0;
  }
  xmlStopParser(static_cast<xmlParserCtxtPtr>(aCtx));
}

std::string LineOf(const std::string& aText, int aLine) {
  if (aLine <= 0) return {};
  size_t pos = 0;
  for (int i = 1; i < aLine; ++i) {
    pos = aText.find('\n', pos);
    if (pos == std::string::npos) return {};
    ++pos;
  }
  size_t end = aText.find('\n', pos);
  std::string line = aText.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The XML declaration of a loaded document as the DOM writes it back: version
// and standalone as read; the encoding is left out, since the text is decoded.
std::string DeclarationOf(xmlDocPtr aDoc) {
  if (aDoc->standalone == -1) return {};  // the text had no declaration
  std::string decl = "<?xml version=\"" + (aDoc->version ? S(aDoc->version) : std::string("1.0")) + "\"";
  if (aDoc->standalone == 1) decl += " standalone=\"yes\"";
  if (aDoc->standalone == 0) decl += " standalone=\"no\"";
  return decl + "?>";
}

// Serialises a node (not an attribute) as UTF-8 text without character references.
// The output goes straight into the text (no intermediate buffer to grow and copy).
std::string SaveNode(xmlNodePtr aNode) {
  std::string r;
  auto write = [](void* aContext, const char* aBytes, int aLength) -> int {
    static_cast<std::string*>(aContext)->append(aBytes, static_cast<size_t>(aLength));
    return aLength;
  };
  xmlSaveCtxtPtr save = xmlSaveToIO(write, nullptr, &r, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (!save) throw EXmlError("out of memory while serialising a node");
  xmlSaveTree(save, aNode);
  xmlSaveClose(save);
  return r;
}

// Writes the element aRoot of a parsed tree and its content into aOut as
// SaveNode writes it (libxml2's serialisation without formatting, UTF-8
// kept): one walk, text escaped in runs, nothing buffered twice. Answers
// false, with aOut unchanged, for a subtree holding a kind of node it does
// not write (those go to SaveNode) or a tree whose document names no
// encoding (whose attribute values libxml2 writes with character references).
bool WriteElement(xmlNodePtr aRoot, std::string& aOut) {
  if (!aRoot->doc || !aRoot->doc->encoding) return false;
  const size_t start = aOut.size();
  auto raw = [&aOut](const xmlChar* aText) {
    if (aText) aOut.append(reinterpret_cast<const char*>(aText));
  };
  auto qname = [&](xmlNodePtr aNode) {
    if (aNode->ns && aNode->ns->prefix) {
      raw(aNode->ns->prefix);
      aOut += ':';
    }
    raw(aNode->name);
  };
  auto view = [](const xmlChar* aText) {
    return aText ? std::string_view(reinterpret_cast<const char*>(aText)) : std::string_view();
  };
  auto text = [&](const xmlChar* aText) { AppendEscapedText(aOut, view(aText)); };
  auto attribute = [&](const xmlChar* aText) { AppendEscapedAttribute(aOut, view(aText)); };
  auto quoted = [&](const xmlChar* aText) { AppendQuoted(aOut, view(aText)); };
  auto startTag = [&](xmlNodePtr aNode) {
    aOut += '<';
    qname(aNode);
    for (xmlNsPtr ns = aNode->nsDef; ns; ns = ns->next) {
      if (ns->type != XML_LOCAL_NAMESPACE || !ns->href) continue;
      if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
      aOut += " xmlns";
      if (ns->prefix) {
        aOut += ':';
        raw(ns->prefix);
      }
      aOut += '=';
      quoted(ns->href);
    }
    for (xmlAttrPtr a = aNode->properties; a; a = a->next) {
      aOut += ' ';
      if (a->ns && a->ns->prefix) {
        raw(a->ns->prefix);
        aOut += ':';
      }
      raw(a->name);
      aOut += "=\"";
      for (xmlNodePtr c = a->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE) attribute(c->content);
        else if (c->type == XML_ENTITY_REF_NODE) {
          aOut += '&';
          raw(c->name);
          aOut += ';';
        }
      }
      aOut += '"';
    }
  };
  auto fail = [&] {
    aOut.resize(start);
    return false;
  };
  for (xmlNodePtr n = aRoot;;) {
    bool descend = false;
    switch (n->type) {
      case XML_ELEMENT_NODE:
        if (n != aRoot && n->parent == nullptr) return fail();
        startTag(n);
        if (n->children) {
          aOut += '>';
          descend = true;
        } else {
          aOut += "/>";
        }
        break;
      case XML_TEXT_NODE:
        if (!n->content) break;
        if (n->name == xmlStringTextNoenc) raw(n->content);
        else text(n->content);
        break;
      case XML_CDATA_SECTION_NODE:
        AppendCData(aOut, view(n->content));
        break;
      case XML_COMMENT_NODE:
        if (n->content) {
          aOut += "<!--";
          raw(n->content);
          aOut += "-->";
        }
        break;
      case XML_PI_NODE:
        aOut += "<?";
        raw(n->name);
        if (n->content) {
          aOut += ' ';
          raw(n->content);
        }
        aOut += "?>";
        break;
      case XML_ENTITY_REF_NODE:
        aOut += '&';
        raw(n->name);
        aOut += ';';
        break;
      default: return fail();
    }
    if (descend) {
      n = n->children;
      continue;
    }
    // up to the next sibling, closing the elements left
    while (n != aRoot && !n->next) {
      n = n->parent;
      aOut += "</";
      qname(n);
      aOut += '>';
    }
    if (n == aRoot) break;
    n = n->next;
  }
  return true;
}

// Serialises an element as a text that loads on its own: the namespaces that
// the subtree uses from its ancestors are declared on the element, in the
// order of first use (what a copy of the subtree declares), for the time of
// the serialisation only. The subtree is walked without recursion, since its
// depth is the document's. Answers false, changing nothing, for a tree whose
// prefixes do not resolve as a parsed document's do (nodes put together by
// hand); the caller then serialises a copy.
bool SaveElementInPlace(xmlNodePtr aElement, std::string& aOut, bool aDirect) {
  // Declarations open inside the subtree (and the ones added), per prefix; a
  // document uses few prefixes, so they are looked up in a short list.
  struct TOpen {
    const xmlChar* Prefix;
    std::vector<const xmlChar*> Hrefs;
  };
  std::vector<TOpen> open;
  auto opened = [&open](const xmlChar* aPrefix) -> std::vector<const xmlChar*>& {
    for (TOpen& o : open)
      if (o.Prefix == aPrefix || SameText(o.Prefix, aPrefix)) return o.Hrefs;
    open.push_back({aPrefix, {}});
    return open.back().Hrefs;
  };
  xmlNsPtr ownLast = nullptr;  // last declaration aElement had before
  for (xmlNsPtr d = aElement->nsDef; d; d = d->next) ownLast = d;
  bool added = false;
  auto removeAdded = [&] {
    if (!added) return;
    xmlNsPtr first = ownLast ? ownLast->next : aElement->nsDef;
    if (ownLast) ownLast->next = nullptr;
    else aElement->nsDef = nullptr;
    xmlFreeNsList(first);
  };
  // Whether aNs, used at aNode, is in scope or could be declared on aElement.
  auto use = [&](xmlNsPtr aNs, xmlNodePtr aNode) {
    if (!aNs) return true;
    if (aNs->prefix && xmlStrEqual(aNs->prefix, BAD_CAST "xml")) return true;
    std::vector<const xmlChar*>& hrefs = opened(aNs->prefix);
    if (!hrefs.empty()) return hrefs.back() == aNs->href || xmlStrEqual(hrefs.back(), aNs->href) != 0;
    if (xmlSearchNs(aNode->doc, aElement->parent ? aElement->parent : aElement, aNs->prefix) != aNs) return false;
    xmlNsPtr decl = xmlNewNs(aElement, aNs->href, aNs->prefix);
    if (!decl) return false;
    added = true;
    opened(aNs->prefix).push_back(aNs->href);  // the same text; later uses of aNs compare as pointers
    return true;
  };
  auto enter = [&](xmlNodePtr aNode) {
    for (xmlNsPtr d = aNode->nsDef; d; d = d->next) opened(d->prefix).push_back(d->href);
    if (!use(aNode->ns, aNode)) return false;
    for (xmlAttrPtr a = aNode->properties; a; a = a->next)
      if (!use(a->ns, aNode)) return false;
    return true;
  };
  auto leave = [&](xmlNodePtr aNode) {
    for (xmlNsPtr d = aNode->nsDef; d; d = d->next) opened(d->prefix).pop_back();
  };
  bool ok = enter(aElement);
  for (xmlNodePtr n = aElement->children; ok && n;) {
    if (n->type == XML_ELEMENT_NODE) {
      ok = enter(n);
      if (ok && n->children) {
        n = n->children;
        continue;
      }
      leave(n);
    }
    while (!n->next && n->parent != aElement) {
      n = n->parent;
      leave(n);
    }
    n = n->next;
  }
  if (!ok) {
    removeAdded();
    return false;
  }
  try {
    aOut.clear();
    if (!aDirect || !WriteElement(aElement, aOut)) aOut = SaveNode(aElement);
  } catch (...) {
    removeAdded();
    throw;
  }
  removeAdded();
  return true;
}

std::string EscapeAttribute(const std::string& aValue) {
  std::string r;
  r.reserve(aValue.size());
  for (char c : aValue) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\n': r += "&#10;"; break;
      case '\r': r += "&#13;"; break;
      case '\t': r += "&#9;"; break;
      default: r += c;
    }
  }
  return r;
}

bool IsContainer(xmlNodePtr n) {
  return n && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE);
}

// Splits "p:local" into its prefix and local part.
void SplitQName(const std::string& aName, std::string& aPrefix, std::string& aLocal) {
  size_t colon = aName.find(':');
  if (colon == std::string::npos) {
    aPrefix.clear();
    aLocal = aName;
  } else {
    aPrefix = aName.substr(0, colon);
    aLocal = aName.substr(colon + 1);
  }
}

bool IsBlankText(const xmlChar* aText) {
  if (!aText) return true;
  for (const xmlChar* c = aText; *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  return true;
}

// The xml:space value in force inside aElement: 1 preserve, 0 default, -1
// none, as xmlNodeGetSpacePreserve answers it, given the value in force in
// its parent.
int SpaceInForce(xmlNodePtr aElement, int aInherited) {
  xmlChar* space = xmlGetNsProp(aElement, reinterpret_cast<const xmlChar*>("space"), XML_XML_NAMESPACE);
  if (!space) return aInherited;
  int r = aInherited;
  if (xmlStrEqual(space, reinterpret_cast<const xmlChar*>("preserve")))
    r = 1;
  else if (xmlStrEqual(space, reinterpret_cast<const xmlChar*>("default")))
    r = 0;
  xmlFree(space);
  return r;
}

// Drops the text nodes that hold only white space (layout between elements),
// except below xml:space="preserve". Runs on a freshly parsed tree, before any
// handle to its nodes exists. The value in force is kept for each open
// element on the way down instead of being looked up again for every text.
void StripBlankText(xmlDocPtr aDoc) {
  xmlNodePtr root = reinterpret_cast<xmlNodePtr>(aDoc);
  std::vector<int> space;  // per open element below the document node
  // The node after the subtree of aNode, leaving the elements climbed out of.
  auto after = [&](xmlNodePtr aNode) -> xmlNodePtr {
    while (aNode != root && !aNode->next) {
      aNode = aNode->parent;
      if (aNode != root) space.pop_back();
    }
    return aNode == root ? nullptr : aNode->next;
  };
  for (xmlNodePtr n = root->children; n;) {
    if (n->type == XML_TEXT_NODE && IsBlankText(n->content) && n->parent && n->parent->type == XML_ELEMENT_NODE &&
        space.back() != 1) {
      xmlNodePtr next = n->next;
      xmlNodePtr parent = n->parent;
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      if (!next) {
        space.pop_back();  // leaving parent
        n = after(parent);
      } else {
        n = next;
      }
      continue;
    }
    if (n->type == XML_ELEMENT_NODE && n->children) {
      space.push_back(SpaceInForce(n, space.empty() ? -1 : space.back()));
      n = n->children;
      continue;
    }
    n = after(n);
  }
}

}  // namespace

namespace detail {

// A namespace node: a declaration in scope on an element (from the namespace
// axis) or on the element itself (from an attribute map).
struct NsNode {
  std::string Prefix;          // empty for the default namespace
  std::string Uri;
  xmlNodePtr Element = nullptr;
};

struct Tree : std::enable_shared_from_this<Tree> {
  xmlDocPtr Doc = nullptr;
  std::string Declaration;
  std::vector<xmlNodePtr> Orphans;
  std::unordered_set<xmlNsPtr> AutoNs;  // declarations made by CreateElement, dropped where redundant
  std::unordered_map<std::string, xmlXPathCompExprPtr> Cache;

  explicit Tree(xmlDocPtr aDoc) : Doc(aDoc) {}

  ~Tree() {
    for (auto& entry : Cache) xmlXPathFreeCompExpr(entry.second);
    if (Ctx) xmlXPathFreeContext(Ctx);
    // Only the roots of detached subtrees are freed; everything else goes with its root.
    std::vector<xmlNodePtr> roots;
    std::unordered_set<xmlNodePtr> seen;
    for (xmlNodePtr n : Orphans)
      if (n->parent == nullptr && seen.insert(n).second) roots.push_back(n);
    for (xmlNodePtr n : roots) {
      if (n->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
      else
        xmlFreeNode(n);
    }
    xmlFreeDoc(Doc);
  }

  void SetNamespaces(const std::vector<std::pair<std::string, std::string>>& aNamespaces) {
    Declared = aNamespaces;
    Prefixes.clear();
    for (const auto& [prefix, uri] : aNamespaces) Prefixes[prefix] = uri;
    if (Ctx) RegisterNamespaces();
  }

  // The evaluator's context is made on the first selection that needs it:
  // many trees (empty documents, documents read only by position paths or by
  // walking) never do, and making one costs more than parsing a small text.
  xmlXPathContextPtr Context() {
    if (!Ctx) {
      Ctx = xmlXPathNewContext(Doc);
      if (!Ctx) throw EXmlError("out of memory while preparing an XPath selection");
      Ctx->error = IgnoreStructuredError;
      RegisterNamespaces();
    }
    return Ctx;
  }

  std::string LastXPathError(const std::string& aXPath) const {
    std::string reason = TrimLine(Ctx && Ctx->lastError.message ? Ctx->lastError.message : "invalid expression");
    return reason + " in XPath expression \"" + aXPath + "\"";
  }

  xmlXPathCompExprPtr Compile(const std::string& aXPath) {
    auto it = Cache.find(aXPath);
    if (it != Cache.end()) return it->second;
    xmlXPathContextPtr ctx = Context();
    xmlResetError(&ctx->lastError);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctx, X(aXPath));
    if (!comp) throw EXmlError(LastXPathError(aXPath));
    if (Cache.size() >= 4096) {
      for (auto& entry : Cache) xmlXPathFreeCompExpr(entry.second);
      Cache.clear();
    }
    Cache.emplace(aXPath, comp);
    return comp;
  }

  std::vector<TXmlNode> Evaluate(xmlNodePtr aContext, const std::string& aXPath);

  void Adopt(xmlNodePtr aNode) { Orphans.push_back(aNode); }

  // ---- position paths
  // Paths made of child steps "name" or "p:name" with an optional position
  // "[n]", and optionally a last step "@name", are answered from an index of
  // each parent's element children by namespace and local name, so selecting
  // the n-th of many siblings costs the same for every n. The index is kept
  // up to date by every change this unit makes to the tree; anything else goes
  // to libxml2's evaluator.
  struct Step {
    std::string Uri;
    std::string Local;
    long Position = 0;  // 0: every match
    bool Attribute = false;
  };
  using ChildIndex = std::unordered_map<std::string, std::vector<xmlNodePtr>>;
  bool FastPaths = true;
  bool DirectWriting = true;  // elements written by WriteElement
  std::unordered_map<std::string, std::string> Prefixes;
  std::unordered_map<xmlNodePtr, ChildIndex> Children;

  std::vector<std::pair<std::string, std::string>> Declared;  // prefix, uri, as declared

  bool ParsePath(const std::string& aXPath, bool& aAbsolute, std::vector<Step>& aSteps) const;
  const ChildIndex& ChildrenOf(xmlNodePtr aParent);
  void Forget(xmlNodePtr aParent) { Children.erase(aParent); }
  void NoteAppended(xmlNodePtr aParent, xmlNodePtr aChild);

 private:
  xmlXPathContextPtr Ctx = nullptr;

  void RegisterNamespaces() {
    xmlXPathRegisteredNsCleanup(Ctx);
    for (const auto& [prefix, uri] : Declared) xmlXPathRegisterNs(Ctx, X(prefix), X(uri));
  }
};

}  // namespace detail

using detail::NsNode;
using detail::Tree;

namespace {

// Order of a namespace node among those of its element: declarations of outer
// ancestors come first, then in the order they are written.
std::pair<int, int> NamespaceOrder(const NsNode& aNs) {
  int depth = 0;
  for (xmlNodePtr n = aNs.Element; n && n->type == XML_ELEMENT_NODE; n = n->parent) --depth;
  int level = 0;
  for (xmlNodePtr n = aNs.Element; n && n->type == XML_ELEMENT_NODE; n = n->parent, ++level) {
    int index = 0;
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next, ++index) {
      if (S(ns->prefix) == aNs.Prefix) return {-(depth + level), index};
    }
  }
  return {0, 0};
}

}  // namespace

namespace {

bool IsNameStart(unsigned char c) { return c >= 0x80 || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

bool IsNCName(const std::string& s) {
  if (s.empty() || !IsNameStart(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string IndexKey(const xmlChar* aUri, const xmlChar* aLocal) {
  std::string key = S(aUri);
  key += '\0';
  key += S(aLocal);
  return key;
}

}  // namespace

bool detail::Tree::ParsePath(const std::string& aXPath, bool& aAbsolute, std::vector<Step>& aSteps) const {
  aSteps.clear();
  size_t i = 0;
  aAbsolute = !aXPath.empty() && aXPath[0] == '/';
  if (aAbsolute) i = 1;
  if (i >= aXPath.size()) return false;
  while (i <= aXPath.size()) {
    size_t end = aXPath.find('/', i);
    if (end == std::string::npos) end = aXPath.size();
    std::string text = aXPath.substr(i, end - i);
    Step step;
    if (!text.empty() && text[0] == '@') {
      if (end != aXPath.size()) return false;  // an attribute is the last step
      step.Attribute = true;
      text.erase(0, 1);
    } else {
      size_t open = text.find('[');
      if (open != std::string::npos) {
        if (text.back() != ']' || open + 2 >= text.size() || text.size() - open - 2 > 9) return false;
        long n = 0;
        for (size_t k = open + 1; k + 1 < text.size(); ++k) {
          if (text[k] < '0' || text[k] > '9') return false;
          n = n * 10 + (text[k] - '0');
        }
        if (n <= 0) return false;
        step.Position = n;
        text.erase(open);
      }
    }
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      auto it = Prefixes.find(text.substr(0, colon));
      // The evaluator reports an undeclared prefix, and decides what a prefix
      // bound to the empty namespace selects.
      if (it == Prefixes.end() || it->second.empty()) return false;
      step.Uri = it->second;
      text.erase(0, colon + 1);
    }
    if (!IsNCName(text)) return false;
    step.Local = text;
    aSteps.push_back(std::move(step));
    if (end == aXPath.size()) break;
    i = end + 1;
  }
  return !aSteps.empty();
}

const detail::Tree::ChildIndex& detail::Tree::ChildrenOf(xmlNodePtr aParent) {
  auto found = Children.find(aParent);
  if (found != Children.end()) return found->second;
  ChildIndex& index = Children[aParent];
  for (xmlNodePtr c = aParent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) index[IndexKey(c->ns ? c->ns->href : nullptr, c->name)].push_back(c);
  return index;
}

void detail::Tree::NoteAppended(xmlNodePtr aParent, xmlNodePtr aChild) {
  auto found = Children.find(aParent);
  if (found == Children.end() || aChild->type != XML_ELEMENT_NODE) return;
  found->second[IndexKey(aChild->ns ? aChild->ns->href : nullptr, aChild->name)].push_back(aChild);
}

namespace {

// Whether aXPath is exactly //*[local-name()='name'] (or with double quotes);
// aLocal is then the name.
bool IsLocalNameSelection(const std::string& aXPath, std::string& aLocal) {
  static constexpr std::string_view kHead = "//*[local-name()=";
  if (aXPath.size() < kHead.size() + 3 || aXPath.compare(0, kHead.size(), kHead) != 0 || aXPath.back() != ']')
    return false;
  const char quote = aXPath[kHead.size()];
  if (quote != '\'' && quote != '"') return false;
  const size_t first = kHead.size() + 1, last = aXPath.size() - 2;  // last: the closing quote
  if (aXPath[last] != quote) return false;
  aLocal = aXPath.substr(first, last - first);
  return aLocal.find(quote) == std::string::npos && IsNCName(aLocal);
}

}  // namespace

std::vector<TXmlNode> detail::Tree::Evaluate(xmlNodePtr aContext, const std::string& aXPath) {
  // "//@name": every attribute without namespace of that name, in document order.
  if (FastPaths && aXPath.size() > 3 && aXPath.compare(0, 3, "//@") == 0 && IsNCName(aXPath.substr(3))) {
    const char* name = aXPath.c_str() + 3;
    std::vector<TXmlNode> out;
    auto self = shared_from_this();
    xmlNodePtr root = reinterpret_cast<xmlNodePtr>(Doc);
    for (xmlNodePtr n = root->children; n;) {
      if (n->type == XML_ELEMENT_NODE) {
        for (xmlAttrPtr a = n->properties; a; a = a->next)
          if (!a->ns && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0)
            out.push_back(TXmlNode(self, a));
        if (n->children) {
          n = n->children;
          continue;
        }
      }
      while (n != root && !n->next) n = n->parent;
      n = n == root ? nullptr : n->next;
    }
    return out;
  }
  // "//*[local-name()='name']": every element of that local name, in document
  // order (the usual way to select without declaring prefixes).
  std::string local;
  if (FastPaths && IsLocalNameSelection(aXPath, local)) {
    std::vector<TXmlNode> out;
    auto self = shared_from_this();
    xmlNodePtr root = reinterpret_cast<xmlNodePtr>(Doc);
    for (xmlNodePtr n = root->children; n;) {
      if (n->type == XML_ELEMENT_NODE) {
        if (n->name && local == reinterpret_cast<const char*>(n->name)) out.push_back(TXmlNode(self, n));
        if (n->children) {
          n = n->children;
          continue;
        }
      }
      while (n != root && !n->next) n = n->parent;
      n = n == root ? nullptr : n->next;
    }
    return out;
  }
  bool absolute = false;
  std::vector<Step> steps;
  if (FastPaths && ParsePath(aXPath, absolute, steps) &&
      (aContext->type == XML_ELEMENT_NODE || aContext->type == XML_DOCUMENT_NODE)) {
    std::vector<xmlNodePtr> current{absolute ? reinterpret_cast<xmlNodePtr>(Doc) : aContext};
    std::vector<xmlNodePtr> next;
    for (const Step& step : steps) {
      next.clear();
      for (xmlNodePtr n : current) {
        if (step.Attribute) {
          if (n->type != XML_ELEMENT_NODE) continue;
          for (xmlAttrPtr a = n->properties; a; a = a->next)
            if (S(a->name) == step.Local && S(a->ns ? a->ns->href : nullptr) == step.Uri) next.push_back(reinterpret_cast<xmlNodePtr>(a));
          continue;
        }
        const ChildIndex& index = ChildrenOf(n);
        auto it = index.find(IndexKey(X(step.Uri), X(step.Local)));
        if (it == index.end()) continue;
        if (step.Position == 0)
          next.insert(next.end(), it->second.begin(), it->second.end());
        else if (static_cast<size_t>(step.Position) <= it->second.size())
          next.push_back(it->second[static_cast<size_t>(step.Position - 1)]);
      }
      current.swap(next);
      if (current.empty()) break;
    }
    std::vector<TXmlNode> out;
    out.reserve(current.size());
    auto self = shared_from_this();
    for (xmlNodePtr n : current) out.push_back(TXmlNode(self, n));
    return out;
  }

  xmlXPathCompExprPtr comp = Compile(aXPath);  // makes the context
  Ctx->doc = Doc;
  Ctx->node = aContext;
  Ctx->contextSize = -1;
  Ctx->proximityPosition = -1;
  xmlResetError(&Ctx->lastError);
  xmlXPathObjectPtr res = xmlXPathCompiledEval(comp, Ctx);
  if (!res) throw EXmlError(LastXPathError(aXPath));
  if (res->type != XPATH_NODESET) {
    xmlXPathFreeObject(res);
    throw EXmlError("the XPath expression \"" + aXPath + "\" does not select nodes");
  }
  std::vector<TXmlNode> out;
  auto self = shared_from_this();
  if (res->nodesetval) {
    out.reserve(static_cast<size_t>(res->nodesetval->nodeNr));
    for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = res->nodesetval->nodeTab[i];
      if (n->type == XML_NAMESPACE_DECL) {
        auto* ns = reinterpret_cast<xmlNsPtr>(n);
        auto info = std::make_shared<NsNode>();
        info->Prefix = S(ns->prefix);
        info->Uri = S(ns->href);
        info->Element = reinterpret_cast<xmlNodePtr>(ns->next);
        // The implicit xml namespace and undeclarations (xmlns="") are not declarations in scope.
        if (info->Uri.empty() || (info->Prefix == "xml" && info->Uri == reinterpret_cast<const char*>(XML_XML_NAMESPACE)))
          continue;
        xmlNodePtr element = info->Element;
        out.push_back(TXmlNode(self, element, std::move(info)));
      } else {
        out.push_back(TXmlNode(self, n));
      }
    }
  }
  xmlXPathFreeObject(res);
  // Namespace nodes of one element in declaration order.
  for (size_t i = 0; i < out.size();) {
    if (!out[i].FNs) { ++i; continue; }
    size_t j = i;
    while (j < out.size() && out[j].FNs && out[j].FNs->Element == out[i].FNs->Element) ++j;
    std::stable_sort(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(j),
                     [](const TXmlNode& a, const TXmlNode& b) { return NamespaceOrder(*a.FNs) < NamespaceOrder(*b.FNs); });
    i = j;
  }
  return out;
}

// ---------------------------------------------------------------- TXmlNode

TXmlNode::TXmlNode(std::shared_ptr<Tree> aTree, void* aNode, std::shared_ptr<const NsNode> aNs)
    : FTree(std::move(aTree)), FNode(aNode), FNs(std::move(aNs)) {}

bool TXmlNode::operator==(const TXmlNode& aOther) const noexcept {
  if (FTree != aOther.FTree) return false;
  if (FNs || aOther.FNs) {
    return FNs && aOther.FNs && FNs->Element == aOther.FNs->Element && FNs->Prefix == aOther.FNs->Prefix;
  }
  return FNode == aOther.FNode;
}

#define NODE static_cast<xmlNodePtr>(FNode)

// The node's kind, local name and text are the view's (one mapping of
// libxml2's node kinds); a namespace declaration read as an attribute is the
// handle's own.
TXmlNodeType TXmlNode::NodeType() const {
  if (IsNull()) return TXmlNodeType::Invalid;
  if (FNs) return TXmlNodeType::Attribute;
  return TXmlNodeView(*this).NodeType();
}

std::string TXmlNode::NodeName() const {
  if (IsNull()) return {};
  if (FNs) return FNs->Prefix.empty() ? "xmlns" : "xmlns:" + FNs->Prefix;
  xmlNodePtr n = NODE;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      if (n->ns && n->ns->prefix) return S(n->ns->prefix) + ":" + S(n->name);
      return S(n->name);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: return S(n->name);
  }
}

std::string TXmlNode::LocalName() const {
  if (IsNull()) return {};
  if (FNs) return FNs->Prefix.empty() ? "xmlns" : FNs->Prefix;
  return std::string(TXmlNodeView(*this).LocalName());
}

std::string TXmlNode::NamespaceURI() const {
  if (IsNull()) return {};
  if (FNs) return kXmlnsNamespace;
  xmlNodePtr n = NODE;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns) return S(n->ns->href);
  return {};
}

std::string TXmlNode::Prefix() const {
  if (IsNull()) return {};
  if (FNs) return FNs->Prefix.empty() ? std::string() : "xmlns";
  xmlNodePtr n = NODE;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns) return S(n->ns->prefix);
  return {};
}

std::string TXmlNode::Text() const {
  if (IsNull()) return {};
  if (FNs) return FNs->Uri;
  return TXmlNodeView(*this).Text();
}

std::string TXmlNode::NodeValue() const {
  if (IsNull()) return {};
  switch (NodeType()) {
    case TXmlNodeType::Attribute:
    case TXmlNodeType::Text:
    case TXmlNodeType::CData:
    case TXmlNodeType::Comment:
    case TXmlNodeType::ProcessingInstruction: return Text();
    default: return {};
  }
}

void TXmlNode::SetText(const std::string& aText) {
  if (IsNull()) return;
  if (FNs) throw EXmlError("a namespace declaration cannot be changed through its text");
  xmlNodePtr n = NODE;
  if (IsContainer(n)) {
    FTree->Forget(n);
    while (xmlNodePtr child = n->children) {
      xmlUnlinkNode(child);
      FTree->Adopt(child);
    }
    if (!aText.empty()) {
      xmlNodePtr text = xmlNewDocTextLen(FTree->Doc, X(aText), static_cast<int>(aText.size()));
      FTree->Adopt(text);
      n->children = n->last = text;
      text->parent = n;
    }
    return;
  }
  if (n->type == XML_ATTRIBUTE_NODE) {
    // An attribute's text children are never handed out, so they can go; the
    // new value is one text node, taken literally (no entity references).
    if (n->children) xmlFreeNodeList(n->children);
    n->children = n->last = nullptr;
    xmlNodePtr text = xmlNewDocTextLen(FTree->Doc, X(aText), static_cast<int>(aText.size()));
    text->parent = n;
    n->children = n->last = text;
    return;
  }
  xmlNodeSetContentLen(n, X(aText), static_cast<int>(aText.size()));
}

std::string TXmlNode::Xml() const {
  if (IsNull()) return {};
  if (FNs) return NodeName() + "=\"" + EscapeAttribute(FNs->Uri) + "\"";
  xmlNodePtr n = NODE;
  switch (n->type) {
    case XML_ATTRIBUTE_NODE: return NodeName() + "=\"" + EscapeAttribute(Text()) + "\"";
    case XML_DOCUMENT_NODE: {
      std::string r = FTree->Declaration.empty() ? std::string() : FTree->Declaration + "\r\n";
      for (xmlNodePtr c = n->children; c; c = c->next) r += SaveNode(c) + "\r\n";
      return r;
    }
    case XML_ELEMENT_NODE: {
      std::string r;
      if (SaveElementInPlace(n, r, FTree->DirectWriting)) return r;
      // A copy declares the namespaces the element uses from its ancestors.
      xmlNodePtr copy = xmlDocCopyNode(n, FTree->Doc, 1);
      if (!copy) throw EXmlError("out of memory while serialising a node");
      r = SaveNode(copy);
      xmlFreeNode(copy);
      return r;
    }
    default: return SaveNode(n);
  }
}

TXmlNode TXmlNode::ParentNode() const {
  if (IsNull() || FNs || NODE->type == XML_ATTRIBUTE_NODE || !NODE->parent) return {};
  return TXmlNode(FTree, NODE->parent);
}

TXmlNode TXmlNode::FirstChild() const {
  if (IsNull() || FNs || !IsContainer(NODE) || !NODE->children) return {};
  return TXmlNode(FTree, NODE->children);
}

TXmlNode TXmlNode::LastChild() const {
  if (IsNull() || FNs || !IsContainer(NODE) || !NODE->last) return {};
  return TXmlNode(FTree, NODE->last);
}

TXmlNode TXmlNode::NextSibling() const {
  if (IsNull() || FNs || NODE->type == XML_ATTRIBUTE_NODE || !NODE->next) return {};
  return TXmlNode(FTree, NODE->next);
}

TXmlNode TXmlNode::PreviousSibling() const {
  if (IsNull() || FNs || NODE->type == XML_ATTRIBUTE_NODE || !NODE->prev) return {};
  return TXmlNode(FTree, NODE->prev);
}

bool TXmlNode::HasChildNodes() const { return !FirstChild().IsNull(); }

TXmlNodeList TXmlNode::ChildNodes() const {
  std::vector<TXmlNode> items;
  if (!IsNull() && !FNs && IsContainer(NODE))
    for (xmlNodePtr c = NODE->children; c; c = c->next) items.push_back(TXmlNode(FTree, c));
  return TXmlNodeList(std::move(items));
}

TXmlAttributeMap TXmlNode::Attributes() const {
  std::vector<TXmlNode> items;
  if (!IsNull() && !FNs && NODE->type == XML_ELEMENT_NODE) {
    for (xmlNsPtr ns = NODE->nsDef; ns; ns = ns->next) {
      auto info = std::make_shared<NsNode>();
      info->Prefix = S(ns->prefix);
      info->Uri = S(ns->href);
      info->Element = NODE;
      items.push_back(TXmlNode(FTree, FNode, std::move(info)));
    }
    for (xmlAttrPtr a = NODE->properties; a; a = a->next) items.push_back(TXmlNode(FTree, a));
  }
  return TXmlAttributeMap(TXmlNodeList(std::move(items)));
}

// ---------------------------------------------------------------- TXmlNodeView

TXmlNodeView::TXmlNodeView(const TXmlNode& aNode) noexcept : FNode(aNode.FNs ? nullptr : aNode.FNode) {}

#define VIEW static_cast<xmlNodePtr>(FNode)

TXmlNodeType TXmlNodeView::NodeType() const noexcept {
  if (!FNode) return TXmlNodeType::Invalid;
  switch (VIEW->type) {
    case XML_ELEMENT_NODE: return TXmlNodeType::Element;
    case XML_ATTRIBUTE_NODE: return TXmlNodeType::Attribute;
    case XML_TEXT_NODE: return TXmlNodeType::Text;
    case XML_CDATA_SECTION_NODE: return TXmlNodeType::CData;
    case XML_ENTITY_REF_NODE: return TXmlNodeType::EntityReference;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return TXmlNodeType::Entity;
    case XML_PI_NODE: return TXmlNodeType::ProcessingInstruction;
    case XML_COMMENT_NODE: return TXmlNodeType::Comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return TXmlNodeType::Document;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return TXmlNodeType::DocumentType;
    case XML_DOCUMENT_FRAG_NODE: return TXmlNodeType::DocumentFragment;
    case XML_NOTATION_NODE: return TXmlNodeType::Notation;
    default: return TXmlNodeType::Invalid;
  }
}

std::string_view TXmlNodeView::LocalName() const noexcept {
  if (!FNode) return {};
  xmlNodePtr n = VIEW;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE: {
      std::string_view name = n->name ? reinterpret_cast<const char*>(n->name) : "";
      const size_t colon = name.rfind(':');
      return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    default: return {};
  }
}

std::string TXmlNodeView::Text() const {
  if (!FNode) return {};
  xmlNodePtr n = VIEW;
  switch (n->type) {
    case XML_DTD_NODE:
    case XML_ENTITY_DECL: return {};
    case XML_ATTRIBUTE_NODE: return AttributeValue(reinterpret_cast<xmlAttrPtr>(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: return S(n->content);
    case XML_ELEMENT_NODE:
      // most leaves hold one text node: read in place
      if (!n->children) return {};
      if (!n->children->next && (n->children->type == XML_TEXT_NODE || n->children->type == XML_CDATA_SECTION_NODE))
        return S(n->children->content);
      return Take(xmlNodeGetContent(n));
    default: return Take(xmlNodeGetContent(n));
  }
}

bool TXmlNodeView::TextIsEmpty() const {
  if (!FNode) return true;
  xmlNodePtr n = VIEW;
  if (n->type == XML_ATTRIBUTE_NODE) {
    const xmlNodePtr text = n->children;
    if (!text) return true;
    if (text->type == XML_TEXT_NODE && !text->next) return IsEmptyText(text->content);
  }
  return Text().empty();
}

TXmlNodeView TXmlNodeView::FirstChild() const noexcept {
  if (!FNode || !IsContainer(VIEW)) return {};
  return TXmlNodeView(static_cast<void*>(VIEW->children));
}

TXmlNodeView TXmlNodeView::NextSibling() const noexcept {
  if (!FNode || VIEW->type == XML_ATTRIBUTE_NODE) return {};
  return TXmlNodeView(static_cast<void*>(VIEW->next));
}

TXmlNodeView TXmlNodeView::FirstAttribute() const noexcept {
  if (!FNode || VIEW->type != XML_ELEMENT_NODE) return {};
  return TXmlNodeView(static_cast<void*>(VIEW->properties));
}

TXmlNodeView TXmlNodeView::NextAttribute() const noexcept {
  if (!FNode || VIEW->type != XML_ATTRIBUTE_NODE) return {};
  return TXmlNodeView(static_cast<void*>(reinterpret_cast<xmlAttrPtr>(FNode)->next));
}

bool TXmlNodeView::HasAttributes() const noexcept {
  return FNode && VIEW->type == XML_ELEMENT_NODE && (VIEW->properties || VIEW->nsDef);
}

std::vector<std::pair<std::string_view, std::string_view>> TXmlNodeView::Declarations() const {
  std::vector<std::pair<std::string_view, std::string_view>> r;
  if (!FNode || VIEW->type != XML_ELEMENT_NODE) return r;
  auto text = [](const xmlChar* s) { return std::string_view(s ? reinterpret_cast<const char*>(s) : ""); };
  for (xmlNsPtr ns = VIEW->nsDef; ns; ns = ns->next) r.emplace_back(text(ns->prefix), text(ns->href));
  return r;
}

#undef VIEW

namespace {

// Does the qualified name prefix:local (local alone without prefix) equal aName.
bool SameQName(const xmlChar* aPrefix, const xmlChar* aLocal, const std::string& aName) {
  const char* local = reinterpret_cast<const char*>(aLocal);
  if (!aPrefix) return aName == (local ? local : "");
  const char* prefix = reinterpret_cast<const char*>(aPrefix);
  const size_t n = std::strlen(prefix);
  return aName.size() > n && aName.compare(0, n, prefix) == 0 && aName[n] == ':' &&
         aName.compare(n + 1, std::string::npos, local ? local : "") == 0;
}

// The entry that Attributes().GetNamedItem(aName) answers, found without
// building the map: a namespace declaration of the element (they come first),
// else an attribute, in document order.
struct TNamedAttribute {
  xmlNsPtr Ns = nullptr;
  xmlAttrPtr Attr = nullptr;
  bool Found() const noexcept { return Ns || Attr; }
};
TNamedAttribute FindNamedAttribute(xmlNodePtr aElement, const std::string& aName) {
  TNamedAttribute r;
  if (aName.compare(0, 5, "xmlns") == 0) {
    for (xmlNsPtr ns = aElement->nsDef; ns; ns = ns->next)
      if (SameQName(ns->prefix ? reinterpret_cast<const xmlChar*>("xmlns") : nullptr,
                    ns->prefix ? ns->prefix : reinterpret_cast<const xmlChar*>("xmlns"), aName)) {
        r.Ns = ns;
        return r;
      }
  }
  for (xmlAttrPtr a = aElement->properties; a; a = a->next)
    if (SameQName(a->ns ? a->ns->prefix : nullptr, a->name, aName)) {
      r.Attr = a;
      return r;
    }
  return r;
}

}  // namespace

std::string TXmlNode::GetAttribute(const std::string& aName) const {
  if (IsNull() || FNs || NODE->type != XML_ELEMENT_NODE) return {};
  const TNamedAttribute found = FindNamedAttribute(NODE, aName);
  if (found.Ns) return S(found.Ns->href);
  if (found.Attr) return AttributeValue(found.Attr);
  return {};
}

bool TXmlNode::HasAttribute(const std::string& aName) const {
  if (IsNull() || FNs || NODE->type != XML_ELEMENT_NODE) return false;
  return FindNamedAttribute(NODE, aName).Found();
}

void TXmlNode::RequireElement(const char* aWhat) const {
  if (IsNull() || FNs || NODE->type != XML_ELEMENT_NODE) throw EXmlError(std::string(aWhat) + " needs an element");
}

void TXmlNode::SetAttribute(const std::string& aName, const std::string& aValue) {
  RequireElement("SetAttribute");
  xmlNodePtr n = NODE;
  if (aName == "xmlns" || aName.rfind("xmlns:", 0) == 0) {
    std::string prefix = aName == "xmlns" ? std::string() : aName.substr(6);
    if (aName != "xmlns" && (prefix.empty() || xmlValidateNCName(X(prefix), 0) != 0))
      throw EXmlError("invalid namespace declaration name \"" + aName + "\"");
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
      if (S(ns->prefix) == prefix) {
        FTree->AutoNs.erase(ns);  // declared on purpose: stays where it is
        if (S(ns->href) != aValue) {
          xmlFree(const_cast<xmlChar*>(ns->href));
          ns->href = xmlStrdup(X(aValue));
          FTree->Children.clear();  // elements may have changed namespace
        }
        return;
      }
    }
    xmlNewNs(n, X(aValue), prefix.empty() ? nullptr : X(prefix));
    return;
  }
  if (aName.empty() || xmlValidateQName(X(aName), 0) != 0) throw EXmlError("invalid attribute name \"" + aName + "\"");
  if (!xmlSetProp(n, X(aName), X(aValue))) throw EXmlError("could not set the attribute \"" + aName + "\"");
}

void TXmlNode::RemoveAttribute(const std::string& aName) {
  RequireElement("RemoveAttribute");
  TXmlNode attr = Attributes().GetNamedItem(aName);
  if (attr.IsNull()) return;
  if (attr.FNs) throw EXmlError("a namespace declaration cannot be removed");
  xmlNodePtr a = static_cast<xmlNodePtr>(attr.FNode);
  xmlUnlinkNode(a);
  FTree->Adopt(a);
}

TXmlNode TXmlNode::SelectSingleNode(const std::string& aXPath) const {
  TXmlNodeList list = SelectNodes(aXPath);
  return list.Item(0);
}

TXmlNodeList TXmlNode::SelectNodes(const std::string& aXPath) const {
  if (IsNull()) return {};
  xmlNodePtr context = FNs ? FNs->Element : NODE;
  return TXmlNodeList(FTree->Evaluate(context, aXPath));
}

namespace {

void RedirectNs(xmlNodePtr aNode, xmlNsPtr aFrom, xmlNsPtr aTo) {
  for (xmlNodePtr n = aNode; n;) {
    if (n->type == XML_ELEMENT_NODE) {
      if (n->ns == aFrom) n->ns = aTo;
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (a->ns == aFrom) a->ns = aTo;
    }
    // Pre-order walk of the subtree below aNode.
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n != aNode && !n->next) n = n->parent;
    if (n == aNode) break;
    n = n->next;
  }
}

}  // namespace

TXmlNode TXmlNode::AppendChild(const TXmlNode& aChild) {
  if (IsNull() || FNs || !IsContainer(NODE)) throw EXmlError("AppendChild needs an element or a document");
  if (aChild.IsNull() || aChild.FNs) throw EXmlError("AppendChild needs a node to append");
  if (aChild.FTree != FTree) throw EXmlError("the node to append belongs to another document");
  xmlNodePtr parent = NODE;
  xmlNodePtr child = static_cast<xmlNodePtr>(aChild.FNode);
  switch (child->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE: break;
    default: throw EXmlError("this kind of node cannot be appended");
  }
  for (xmlNodePtr p = parent; p; p = p->parent)
    if (p == child) throw EXmlError("a node cannot be appended below itself");
  if (parent->type == XML_DOCUMENT_NODE) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE || child->type == XML_ENTITY_REF_NODE)
      throw EXmlError("text cannot be appended to a document");
    if (child->type == XML_ELEMENT_NODE && xmlDocGetRootElement(FTree->Doc) && child->parent != parent)
      throw EXmlError("the document has a root element already");
  }
  if (child->parent) {
    FTree->Forget(child->parent);
    xmlUnlinkNode(child);
    FTree->Adopt(child);  // it is a detached root until it is linked again below
  }
  // Linked by hand: xmlAddChild would merge adjacent text nodes and free one a handle may hold.
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last)
    parent->last->next = child;
  else
    parent->children = child;
  parent->last = child;

  if (child->type == XML_ELEMENT_NODE) {
    // Drop declarations made by CreateElement that the new scope already has.
    xmlNsPtr prev = nullptr;
    for (xmlNsPtr ns = child->nsDef; ns;) {
      xmlNsPtr next = ns->next;
      bool redundant = false;
      xmlNsPtr inScope = nullptr;
      if (FTree->AutoNs.count(ns)) {
        inScope = parent->type == XML_ELEMENT_NODE ? xmlSearchNs(FTree->Doc, parent, ns->prefix) : nullptr;
        redundant = SameText(inScope ? inScope->href : nullptr, ns->href) && (inScope || !ns->prefix);
      }
      if (redundant) {
        if (prev) prev->next = next; else child->nsDef = next;
        if (inScope && IsEmptyText(inScope->href)) inScope = nullptr;
        RedirectNs(child, ns, inScope);
        FTree->AutoNs.erase(ns);
        ns->next = nullptr;
        xmlFreeNs(ns);
      } else {
        prev = ns;
      }
      ns = next;
    }
    // An element without namespace below a default namespace says so.
    if (!child->ns && parent->type == XML_ELEMENT_NODE) {
      bool ownDefault = false;
      for (xmlNsPtr ns = child->nsDef; ns; ns = ns->next) ownDefault = ownDefault || !ns->prefix;
      xmlNsPtr scopeDefault = xmlSearchNs(FTree->Doc, parent, nullptr);
      if (!ownDefault && scopeDefault && !IsEmptyText(scopeDefault->href)) {
        xmlNsPtr undeclare = xmlNewNs(child, X(""), nullptr);
        if (undeclare) FTree->AutoNs.insert(undeclare);
      }
    }
  }
  FTree->NoteAppended(parent, child);
  return aChild;
}

TXmlNode TXmlNode::AppendElement(const std::string& aName, const std::string& aNamespaceURI) {
  if (aName.empty() || xmlValidateQName(X(aName), 0) != 0) throw EXmlError("invalid element name \"" + aName + "\"");
  std::string prefix, local;
  SplitQName(aName, prefix, local);
  if (!prefix.empty() && aNamespaceURI.empty())
    throw EXmlError("the prefixed element name \"" + aName + "\" needs a namespace");
  // The xml prefix cannot be declared, so CreateElement refuses it too.
  if (prefix == "xml" && !aNamespaceURI.empty() && SameText(X(aNamespaceURI), XML_XML_NAMESPACE))
    throw EXmlError("could not declare the namespace of \"" + aName + "\"");
  if (IsNull() || FNs || !IsContainer(NODE)) throw EXmlError("AppendElement needs an element or a document");
  xmlNodePtr parent = NODE;
  if (parent->type == XML_DOCUMENT_NODE && xmlDocGetRootElement(FTree->Doc))
    throw EXmlError("the document has a root element already");
  xmlNodePtr n = xmlNewDocNode(FTree->Doc, nullptr, X(local), nullptr);
  if (!n) throw EXmlError("out of memory while creating an element");
  // The namespace is settled before the element is linked, so a failure leaves the tree as it was.
  if (!aNamespaceURI.empty()) {
    // A binding of the same prefix to the same namespace in scope is used as it
    // is; otherwise the element declares its own, as CreateElement does.
    const xmlChar* nsPrefix = prefix.empty() ? nullptr : X(prefix);
    xmlNsPtr inScope = parent->type == XML_ELEMENT_NODE ? xmlSearchNs(FTree->Doc, parent, nsPrefix) : nullptr;
    if (inScope && SameText(inScope->href, X(aNamespaceURI))) {
      n->ns = inScope;
    } else {
      xmlNsPtr ns = xmlNewNs(n, X(aNamespaceURI), nsPrefix);
      if (!ns) {
        xmlFreeNode(n);
        throw EXmlError("could not declare the namespace of \"" + aName + "\"");
      }
      n->ns = ns;
      FTree->AutoNs.insert(ns);
    }
  } else if (parent->type == XML_ELEMENT_NODE) {
    // An element without namespace below a default namespace says so.
    xmlNsPtr scopeDefault = xmlSearchNs(FTree->Doc, parent, nullptr);
    if (scopeDefault && !IsEmptyText(scopeDefault->href)) {
      xmlNsPtr undeclare = xmlNewNs(n, X(""), nullptr);
      if (undeclare) FTree->AutoNs.insert(undeclare);
    }
  }
  n->parent = parent;
  n->prev = parent->last;
  if (parent->last)
    parent->last->next = n;
  else
    parent->children = n;
  parent->last = n;
  FTree->NoteAppended(parent, n);
  return TXmlNode(FTree, n);
}

TXmlNode TXmlNode::RemoveChild(const TXmlNode& aChild) {
  if (IsNull() || aChild.IsNull() || aChild.FNs || aChild.FTree != FTree ||
      static_cast<xmlNodePtr>(aChild.FNode)->parent != NODE || static_cast<xmlNodePtr>(aChild.FNode)->type == XML_ATTRIBUTE_NODE)
    throw EXmlError("RemoveChild needs a child of this node");
  xmlNodePtr child = static_cast<xmlNodePtr>(aChild.FNode);
  FTree->Forget(NODE);
  xmlUnlinkNode(child);
  FTree->Adopt(child);
  return aChild;
}

#undef NODE

// ------------------------------------------------------------ lists and maps

TXmlNode TXmlNodeList::Item(int aIndex) const {
  if (aIndex < 0 || aIndex >= Length()) return {};
  return FItems[static_cast<size_t>(aIndex)];
}

TXmlNode TXmlAttributeMap::GetNamedItem(const std::string& aName) const {
  for (const TXmlNode& a : FItems)
    if (a.NodeName() == aName) return a;
  return {};
}

TXmlNode TXmlAttributeMap::GetQualifiedItem(const std::string& aLocalName, const std::string& aNamespaceURI) const {
  for (const TXmlNode& a : FItems)
    if (a.LocalName() == aLocalName && a.NamespaceURI() == aNamespaceURI) return a;
  return {};
}

// ------------------------------------------------------------- TXmlDocument

TXmlDocument::TXmlDocument() {
  InitLibrary();
  NewTree(xmlNewDoc(X("1.0")));
}

TXmlDocument::~TXmlDocument() = default;

void TXmlDocument::NewTree(void* aDoc) {
  FTree = std::make_shared<Tree>(static_cast<xmlDocPtr>(aDoc));
  FTree->SetNamespaces(FNamespaces);
  FTree->FastPaths = FFastPaths;
  FTree->DirectWriting = FDirectWriting;
}

void TXmlDocument::SetFastPositionPaths(bool aValue) noexcept {
  FFastPaths = aValue;
  FTree->FastPaths = aValue;
}

void TXmlDocument::SetDirectWriting(bool aValue) noexcept {
  FDirectWriting = aValue;
  FTree->DirectWriting = aValue;
}

bool TXmlDocument::LoadXml(const std::string& aText) {
  FParseError = TXmlParseError();
  ParseState state;
  xmlDocPtr doc = nullptr;
  bool ok = false;
  if (aText.size() > static_cast<size_t>(INT32_MAX)) {
    state.HasError = true;
    state.Error.Reason = "the document is too large";
  } else {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw EXmlError("out of memory while loading a document");
    ctxt->sax->serror = OnParseError;
    ctxt->sax->externalSubset = IgnoreExternalSubset;
    ctxt->sax->resolveEntity = RefuseEntity;
    if (FProhibitDTD) ctxt->sax->internalSubset = OnInternalSubsetProhibited;
    tParse = &state;
    tParsing = true;
    // Without a document type declaration no entity can be declared, so the
    // limits on text size and depth can be lifted safely; with one they stay,
    // and keep entity expansion bounded.
    // Short texts are kept inside their node instead of in a block of their
    // own; libxml2 handles such nodes in every operation this unit makes.
    int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT;
    if (aText.find("<!DOCTYPE") == std::string::npos) options |= XML_PARSE_HUGE;
    doc = xmlCtxtReadMemory(ctxt, aText.data(), static_cast<int>(aText.size()), nullptr, "UTF-8", options);
    tParsing = false;
    tParse = nullptr;
    ok = doc && ctxt->wellFormed && ctxt->nsWellFormed && !state.HasError;
    if (!ok && !state.HasError) {
      state.HasError = true;
      state.Error.ErrorCode = ctxt->errNo ? ctxt->errNo : XML_ERR_DOCUMENT_EMPTY;
      state.Error.Reason = ctxt->errNo ? "the document is not well-formed" : "the document is empty";
    }
    xmlFreeParserCtxt(ctxt);
  }
  if (!ok) {
    if (doc) xmlFreeDoc(doc);
    FParseError = state.Error;
    if (FParseError.ErrorCode == 0) FParseError.ErrorCode = XML_ERR_INTERNAL_ERROR;
    FParseError.SrcText = LineOf(aText, FParseError.Line);
    NewTree(xmlNewDoc(X("1.0")));
    return false;
  }
  if (!FPreserveWhiteSpace) StripBlankText(doc);
  NewTree(doc);
  FTree->Declaration = DeclarationOf(doc);
  return true;
}

std::string TXmlDocument::Xml() const { return DocumentNode().Xml(); }

void TXmlDocument::ShareTree(const TXmlDocument& aSource) {
  if (&aSource == this) return;
  FTree = aSource.FTree;
  FFastPaths = aSource.FFastPaths;
  FDirectWriting = aSource.FDirectWriting;
  FNamespaces = aSource.FNamespaces;
  FSelectionNamespaces = aSource.FSelectionNamespaces;
  FParseError = TXmlParseError();
}

void TXmlDocument::ForgetDeclaration() noexcept { FTree->Declaration.clear(); }

void TXmlDocument::SetSelectionNamespaces(const std::string& aDeclarations) {
  std::vector<std::pair<std::string, std::string>> parsed;
  size_t i = 0;
  const std::string& s = aDeclarations;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto fail = [&]() { throw EXmlError("invalid selection namespaces \"" + aDeclarations + "\""); };
  while (true) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) break;
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) fail();
    std::string name = s.substr(i, eq - i);
    while (!name.empty() && blank(name.back())) name.pop_back();
    i = eq + 1;
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) fail();
    char quote = s[i];
    size_t close = s.find(quote, i + 1);
    if (close == std::string::npos) fail();
    std::string uri = s.substr(i + 1, close - i - 1);
    i = close + 1;
    if (i < s.size() && !blank(s[i])) fail();
    if (name == "xmlns") continue;  // a default namespace means nothing to XPath 1.0
    if (name.rfind("xmlns:", 0) != 0) fail();
    std::string prefix = name.substr(6);
    if (prefix.empty() || xmlValidateNCName(X(prefix), 0) != 0) fail();
    parsed.emplace_back(prefix, uri);
  }
  FNamespaces = std::move(parsed);
  FSelectionNamespaces = aDeclarations;
  FTree->SetNamespaces(FNamespaces);
}

TXmlNode TXmlDocument::DocumentNode() const { return TXmlNode(FTree, FTree->Doc); }

TXmlNode TXmlDocument::DocumentElement() const {
  xmlNodePtr root = xmlDocGetRootElement(FTree->Doc);
  return root ? TXmlNode(FTree, root) : TXmlNode();
}

TXmlNode TXmlDocument::CreateElement(const std::string& aName, const std::string& aNamespaceURI) {
  if (aName.empty() || xmlValidateQName(X(aName), 0) != 0) throw EXmlError("invalid element name \"" + aName + "\"");
  std::string prefix, local;
  SplitQName(aName, prefix, local);
  if (!prefix.empty() && aNamespaceURI.empty())
    throw EXmlError("the prefixed element name \"" + aName + "\" needs a namespace");
  xmlNodePtr n = xmlNewDocNode(FTree->Doc, nullptr, X(local), nullptr);
  if (!n) throw EXmlError("out of memory while creating an element");
  FTree->Adopt(n);
  if (!aNamespaceURI.empty()) {
    xmlNsPtr ns = xmlNewNs(n, X(aNamespaceURI), prefix.empty() ? nullptr : X(prefix));
    if (!ns) throw EXmlError("could not declare the namespace of \"" + aName + "\"");
    xmlSetNs(n, ns);
    FTree->AutoNs.insert(ns);
  }
  return TXmlNode(FTree, n);
}

TXmlNode TXmlDocument::CreateTextNode(const std::string& aText) {
  xmlNodePtr n = xmlNewDocTextLen(FTree->Doc, X(aText), static_cast<int>(aText.size()));
  FTree->Adopt(n);
  return TXmlNode(FTree, n);
}

TXmlNode TXmlDocument::CreateCDATASection(const std::string& aText) {
  xmlNodePtr n = xmlNewCDataBlock(FTree->Doc, X(aText), static_cast<int>(aText.size()));
  FTree->Adopt(n);
  return TXmlNode(FTree, n);
}

TXmlNode TXmlDocument::CreateComment(const std::string& aText) {
  xmlNodePtr n = xmlNewDocComment(FTree->Doc, X(aText));
  FTree->Adopt(n);
  return TXmlNode(FTree, n);
}

}  // namespace xml
