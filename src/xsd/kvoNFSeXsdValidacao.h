// kvoNFSeXsdValidacao: validation of an XML text against a schema file with
// libxml2's validator, with one Portuguese message per fault that names the
// element (its path from the root, "[n]" on elements that have siblings of
// the same name), the value where it matters and the rule broken:
//
//   EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps[2]/InfDeclaracaoPrestacaoServico/Tomador/RazaoSocial:
//     80 caracteres, máximo 60
//
// Used by the control's ValidarXml, by `varnelx ... --validar` and by the
// script helper ValidarXmlSchema.
#pragma once

#include <string>
#include <vector>

namespace kvo {

// One fault of a document.
struct TkvoErroValidacao {
  std::string Caminho;   // "Raiz/Filho[2]/Campo" or ".../@atributo"
  std::string Mensagem;  // "80 caracteres, máximo 60", "valor \"x\" não é um xs:int válido", ...
  int Linha = 0;         // line of the document (0 when unknown)
  // "Caminho: Mensagem".
  std::string Texto() const { return Caminho.empty() ? Mensagem : Caminho + ": " + Mensagem; }
};

// Validates aXml against the schema file aXsdFile (its imports and includes
// read next to it, never from the network). Empty when the document is
// valid. EkvoXSDException "Schema não encontrado: ..." / "O schema ... não
// pôde ser compilado: ..." when the schema cannot be used, "XML mal formado:
// ..." when aXml is not a document.
std::vector<TkvoErroValidacao> ValidarXmlContraSchema(const std::string& aXml, const std::string& aXsdFile);

// The faults joined by CR LF, one per line (TkvoErroValidacao::Texto).
std::string TextoDosErros(const std::vector<TkvoErroValidacao>& aErros);

// The schema file of folder aPasta (its *.xsd files, in name order) that
// declares a top-level element named aElemento for namespace aNamespace;
// empty when none does.
std::string LocalizarSchemaDoElemento(const std::string& aPasta, const std::string& aElemento,
                                      const std::string& aNamespace);

// The root element's local name and namespace of aXml ("" for both when aXml
// is not a document).
void ElementoRaiz(const std::string& aXml, std::string& aNome, std::string& aNamespace);

}  // namespace kvo
