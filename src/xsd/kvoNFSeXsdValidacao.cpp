// Validation against a schema with libxml2 (kvoNFSeXsdValidacao.h). libxml2
// reports each fault with the node and an English text; the text's quoted
// parts (lengths, facet values, the value) are taken out of it and written
// as the Portuguese message of the rule.
#include "xsd/kvoNFSeXsdValidacao.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

#include "support/kvoNFSeException.h"

namespace kvo {
namespace {

using TDoc = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

// Null when the text is not well formed. The flags keep the parser off the network and stop it
// printing faults, so a caller has to ask libxml2 for the reason, as ValidarXmlContraSchema does
// with xmlGetLastError.
TDoc LerDocumento(const std::string& aXml) {
  return TDoc(xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
              xmlFreeDoc);
}

// A null name becomes an empty string, since a std::string must not be built from a null pointer.
// The callers rely on this for absent attributes.
std::string Nome(const xmlChar* aNome) { return aNome ? reinterpret_cast<const char*>(aNome) : std::string(); }

// The path of aNode from the root: local names, "[n]" where same-named
// siblings exist, "@name" for an attribute.
std::string Caminho(xmlNodePtr aNode) {
  // Collected from the node up to the root, so the parts are in reverse order until the loop at
  // the end joins them backwards.
  std::vector<std::string> partes;
  for (xmlNodePtr n = aNode; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
    // libxml2's attribute struct starts with the same fields as its node struct (type, name,
    // parent), so an attribute can be walked through a node pointer; its parent is the element
    // that carries it.
    if (n->type == XML_ATTRIBUTE_NODE) {
      partes.push_back("@" + Nome(n->name));
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    // The whole sibling list is walked even after n is found, because the total decides whether an
    // index is written. The second of three Rps gives indice 2 and total 3, hence "Rps[2]"; a lone
    // Rps stays "Rps". Names are compared without their namespaces.
    int indice = 0, total = 0;
    if (n->parent) {
      for (xmlNodePtr s = n->parent->children; s; s = s->next) {
        if (s->type != XML_ELEMENT_NODE || !xmlStrEqual(s->name, n->name)) continue;
        ++total;
        if (s == n) indice = total;
      }
    }
    partes.push_back(total > 1 ? Nome(n->name) + "[" + std::to_string(indice) + "]" : Nome(n->name));
  }
  std::string r;
  for (auto it = partes.rbegin(); it != partes.rend(); ++it) r += (r.empty() ? "" : "/") + *it;
  return r;
}

// "{urn:x}Nome" -> "Nome", in a list "( {a}F, {a}G )" -> "F, G".
std::string SemNamespaces(std::string aTexto) {
  // The class [^}]* stops at the first closing brace, so several names in one text lose their
  // namespaces separately instead of everything between the first and the last brace.
  static const std::regex kNs(R"(\{[^}]*\})");
  aTexto = std::regex_replace(aTexto, kNs, "");
  while (!aTexto.empty() && (aTexto.back() == ' ' || aTexto.back() == '.' || aTexto.back() == '\n')) aTexto.pop_back();
  // A text of nothing but blanks gives npos here, and substr(npos) would throw, hence the explicit
  // empty result.
  const size_t inicio = aTexto.find_first_not_of(' ');
  return inicio == std::string::npos ? std::string() : aTexto.substr(inicio);
}

// The Portuguese message of one libxml2 fault.
std::string Mensagem(int aCodigo, const std::string& aTexto) {
  // The match holds iterators into aTexto, which stays alive for the whole call, so m[1] and m[2]
  // may be read after the lambda has returned.
  std::smatch m;
  auto achar = [&](const char* aPadrao) { return std::regex_search(aTexto, m, std::regex(aPadrao)); };
  // The code picks the wording for facet faults. When the text does not have the expected form,
  // break leads on to the patterns below, which look at the text alone, and finally to the general
  // message.
  switch (aCodigo) {
    case XML_SCHEMAV_CVC_MAXLENGTH_VALID:
      if (achar(R"(length of '(\d+)'.*maximum length of '(\d+)')")) return m[1].str() + " caracteres, máximo " + m[2].str();
      break;
    case XML_SCHEMAV_CVC_MINLENGTH_VALID:
      if (achar(R"(length of '(\d+)'.*minimum length of '(\d+)')")) return m[1].str() + " caracteres, mínimo " + m[2].str();
      break;
    case XML_SCHEMAV_CVC_LENGTH_VALID:
      // "a length of '13'; this differs from the allowed length of '14'" gives "13 caracteres,
      // exigidos 14".
      if (achar(R"(length of '(\d+)'.*length of '(\d+)')")) return m[1].str() + " caracteres, exigidos " + m[2].str();
      break;
    case XML_SCHEMAV_CVC_ENUMERATION_VALID:
      // The greedy group lets the value itself contain apostrophes. "The value '9' is not an
      // element of the set {'1', '2'}" gives: valor "9" fora dos permitidos ('1', '2').
      if (achar(R"(value '(.*)' is not an element of the set \{(.*)\})"))
        return "valor \"" + m[1].str() + "\" fora dos permitidos (" + m[2].str() + ")";
      break;
    case XML_SCHEMAV_CVC_PATTERN_VALID:
      if (achar(R"(value '(.*)' is not accepted by the pattern '(.*)')"))
        return "valor \"" + m[1].str() + "\" fora do padrão " + m[2].str();
      break;
    case XML_SCHEMAV_CVC_TOTALDIGITS_VALID:
      if (achar(R"(value '(.*)' has more digits than are allowed \('(\d+)'\))"))
        return "valor \"" + m[1].str() + "\" com mais de " + m[2].str() + " dígitos";
      break;
    case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID:
      if (achar(R"(value '(.*)' has more fractional digits than are allowed \('(\d+)'\))"))
        return "valor \"" + m[1].str() + "\" com mais de " + m[2].str() + " casas decimais";
      break;
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID:
      if (achar(R"(value '(.*)' is less than.*\('(.*)'\))")) return "valor \"" + m[1].str() + "\" abaixo do mínimo " + m[2].str();
      break;
    case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID:
      if (achar(R"(value '(.*)' is greater than.*\('(.*)'\))")) return "valor \"" + m[1].str() + "\" acima do máximo " + m[2].str();
      break;
    default: break;
  }
  // Has to come before the next pattern, which also matches a named atomic type but would lose the
  // type's name.
  if (achar(R"(': '(.*)' is not a valid value of the atomic type '([^']*)')"))
    return "valor \"" + m[1].str() + "\" não é um " + m[2].str() + " válido";
  if (achar(R"(': '(.*)' is not a valid value of the (local )?(atomic|union|list) type)"))
    return "valor \"" + m[1].str() + "\" inválido para o tipo";
  // Tried before the shorter pattern below, which matches the same text and would drop the list of
  // expected elements.
  if (achar(R"(This element is not expected\. Expected is( one of)? \((.*)\))"))
    return "elemento não esperado aqui (esperado: " + SemNamespaces(m[2].str()) + ")";
  if (achar(R"(This element is not expected)")) return "elemento não esperado aqui";
  if (achar(R"(Missing child element\(s\)\. Expected is( one of)? \((.*)\))"))
    return "falta o elemento " + SemNamespaces(m[2].str());
  if (achar(R"(The attribute '(.*)' is required but missing)")) return "falta o atributo " + m[1].str();
  if (achar(R"(The attribute '(.*)' is not allowed)")) return "atributo " + m[1].str() + " não permitido";
  if (achar(R"(No matching global declaration available for the validation root)"))
    return "o schema não declara o elemento raiz do documento";
  if (achar(R"(Element content is not allowed, because the content type is a simple type)"))
    return "elementos dentro de um valor simples";
  if (achar(R"(Character content other than whitespace is not allowed)")) return "texto onde só cabem elementos";
  // Last resort: a fault that no pattern recognises is still reported, with libxml2's own text
  // stripped of namespaces.
  return "regra do schema violada: " + SemNamespaces(aTexto);
}

// State shared with the libxml2 callbacks, which receive it as their user pointer. Compiling the
// schema fills FTexto and validating fills FErros. FUltimoNoDeFaceta is only compared, never
// dereferenced.
struct TColeta {
  std::vector<TkvoErroValidacao> FErros;
  std::string FTexto;  // parser errors of the schema
  xmlNodePtr FUltimoNoDeFaceta = nullptr;
};

// Called by libxml2 during xmlSchemaValidateDoc. The path is turned into text here because the
// nodes die with the document, while the collected faults are returned to the caller.
void AoErroDeValidacao(void* aDados, const xmlError* aErro) {
  auto* c = static_cast<TColeta*>(aDados);
  if (!aErro || aErro->level == XML_ERR_WARNING) return;
  auto* no = static_cast<xmlNodePtr>(aErro->node);
  const std::string texto = aErro->message ? aErro->message : "";
  // libxml2 follows a facet's fault with a second one about the type of the
  // same node; the facet says it already.
  const bool faceta = texto.find("[facet '") != std::string::npos;
  // With an enumeration fault on '9', the facet message stores the node, and the following "is not
  // a valid value of the atomic type" on that node is dropped. On another node, or with no facet
  // fault before it, the type message is kept.
  if (!faceta && no && no == c->FUltimoNoDeFaceta && texto.find("is not a valid value of the") != std::string::npos) return;
  if (faceta) c->FUltimoNoDeFaceta = no;
  c->FErros.push_back({no ? Caminho(no) : std::string(), Mensagem(aErro->code, texto), aErro->line});
}

// One schema can yield several parser errors. SemNamespaces also removes the line end that closes
// a libxml2 message, so the CR LF added here is the sole separator.
void AoErroDoSchema(void* aDados, const xmlError* aErro) {
  auto* c = static_cast<TColeta*>(aDados);
  if (!aErro || aErro->level == XML_ERR_WARNING || !aErro->message) return;
  if (!c->FTexto.empty()) c->FTexto += "\r\n";
  c->FTexto += SemNamespaces(aErro->message);
}

// libxml2 declares the handler with a non-const error in older releases.
template <class F>
F Handler(void (*aFn)(void*, const xmlError*)) {
  // F is the handler type as the installed headers declare it, so the cast compiles with either
  // signature. Both forms pass two plain pointers.
  return reinterpret_cast<F>(reinterpret_cast<void*>(aFn));
}

}  // namespace

// Works in order: compile the schema, parse the document, validate it. Faults of the document are
// returned, while an unusable schema or a malformed text raises. coleta is declared before the
// contexts that hold its address, and the schema before the validation context that uses it, so
// reverse destruction keeps the pointers valid.
std::vector<TkvoErroValidacao> ValidarXmlContraSchema(const std::string& aXml, const std::string& aXsdFile) {
  namespace fs = std::filesystem;
  if (aXsdFile.empty() || !fs::is_regular_file(aXsdFile)) throw EkvoXSDException("Schema não encontrado: \"" + aXsdFile + "\"");
  TColeta coleta;
  std::unique_ptr<xmlSchemaParserCtxt, void (*)(xmlSchemaParserCtxtPtr)> pctx(xmlSchemaNewParserCtxt(aXsdFile.c_str()),
                                                                               xmlSchemaFreeParserCtxt);
  // Must be set before xmlSchemaParse, or FTexto would stay empty and the exception would give no
  // reason.
  xmlSchemaSetParserStructuredErrors(pctx.get(), Handler<xmlStructuredErrorFunc>(&AoErroDoSchema), &coleta);
  std::unique_ptr<xmlSchema, void (*)(xmlSchemaPtr)> schema(xmlSchemaParse(pctx.get()), xmlSchemaFree);
  if (!schema) {
    throw EkvoXSDException("O schema \"" + fs::path(aXsdFile).filename().string() + "\" não pôde ser compilado: " +
                           coleta.FTexto);
  }
  TDoc doc = LerDocumento(aXml);
  if (!doc) {
    // Read straight after the failed parse, because a later libxml2 error on this thread would
    // replace it.
    const xmlError* e = xmlGetLastError();
    throw EkvoXSDException("XML mal formado: " + std::string(e && e->message ? SemNamespaces(e->message) : "documento vazio"));
  }
  std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> vctx(xmlSchemaNewValidCtxt(schema.get()),
                                                                            xmlSchemaFreeValidCtxt);
  xmlSchemaSetValidStructuredErrors(vctx.get(), Handler<xmlStructuredErrorFunc>(&AoErroDeValidacao), &coleta);
  const int rc = xmlSchemaValidateDoc(vctx.get(), doc.get());
  // An empty list tells the caller that the document is valid, so a failure that reported no fault
  // still needs an entry.
  if (rc != 0 && coleta.FErros.empty()) coleta.FErros.push_back({"", "documento inválido para o schema", 0});
  return coleta.FErros;
}

std::string TextoDosErros(const std::vector<TkvoErroValidacao>& aErros) {
  std::string r;
  for (const TkvoErroValidacao& e : aErros) r += (r.empty() ? "" : "\r\n") + e.Texto();
  return r;
}

// Both outputs are emptied first, so an early return leaves nothing of the caller's old values. A
// root without a namespace leaves aNamespace empty.
void ElementoRaiz(const std::string& aXml, std::string& aNome, std::string& aNamespace) {
  aNome.clear();
  aNamespace.clear();
  TDoc doc = LerDocumento(aXml);
  xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!raiz) return;
  aNome = Nome(raiz->name);
  if (raiz->ns) aNamespace = Nome(raiz->ns->href);
}

std::string LocalizarSchemaDoElemento(const std::string& aPasta, const std::string& aElemento,
                                      const std::string& aNamespace) {
  namespace fs = std::filesystem;
  std::vector<fs::path> arquivos;
  std::error_code erro;
  // With the error code overload, a folder that cannot be opened gives an empty range instead of
  // an exception, and the answer is then empty.
  for (const auto& e : fs::directory_iterator(aPasta, erro)) {
    std::string ext = e.path().extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values. ".XSD" is
    // accepted too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (e.is_regular_file() && ext == ".xsd") arquivos.push_back(e.path());
  }
  // Directory order is unspecified; sorting makes the answer repeatable when two files declare the
  // same element.
  std::sort(arquivos.begin(), arquivos.end());
  for (const fs::path& p : arquivos) {
    TDoc doc(xmlReadFile(p.string().c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
             xmlFreeDoc);
    xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!raiz || !xmlStrEqual(raiz->name, BAD_CAST "schema")) continue;
    // xmlGetProp returns a copy that the caller must free, or null when the attribute is absent.
    // Through Nome, a schema without a target namespace then matches an empty aNamespace.
    xmlChar* alvo = xmlGetProp(raiz, BAD_CAST "targetNamespace");
    const std::string ns = Nome(alvo);
    xmlFree(alvo);
    if (ns != aNamespace) continue;
    // Looks at direct children of the root alone, so an element declared inside a type does not
    // count, nor does one that the file merely includes.
    for (xmlNodePtr n = raiz->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "element")) continue;
      xmlChar* nome = xmlGetProp(n, BAD_CAST "name");
      const bool igual = Nome(nome) == aElemento;
      xmlFree(nome);
      if (igual) return p.string();
    }
  }
  return {};
}

}  // namespace kvo
