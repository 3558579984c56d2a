// Validation against a schema with field-level Portuguese messages
// (kvoNFSeXsdValidacao): one message per broken rule, the element's path from
// the root with [n] where same-named siblings exist, the schema lookup by
// root element, and the errors for a missing schema or a text that is no XML.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "xsd/kvoNFSeXsdValidacao.h"

namespace fs = std::filesystem;

namespace kvo {
namespace {

// The elements inside Rps carry different kinds of rule, from length and enumeration to type,
// pattern and digits, so a case can break one without touching the others. Fim has no rule on its
// content and serves as the last required element. Rps may repeat, which is what brings [n] into
// the reported paths.
const char* const kSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="urn:t" targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:element name="Lote"><xs:complexType><xs:sequence>
    <xs:element name="Rps" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Nome"><xs:simpleType><xs:restriction base="xs:string"><xs:minLength value="2"/><xs:maxLength value="60"/></xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Tipo"><xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="1"/><xs:enumeration value="2"/></xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Quantidade" type="xs:int"/>
      <xs:element name="Cep"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{8}"/></xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Valor"><xs:simpleType><xs:restriction base="xs:decimal"><xs:totalDigits value="5"/><xs:fractionDigits value="2"/></xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Fim"/>
    </xs:sequence><xs:attribute name="Id" type="xs:string" use="required"/></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

class ValidacaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number in the folder name keeps test programs running side by side from sharing
    // files.
    FPasta = fs::temp_directory_path() / ("vx_validacao_" + std::to_string(::getpid()));
    fs::create_directories(FPasta);
    std::ofstream(FPasta / "b_lote.xsd") << kSchema;
    // This schema also declares Lote, but in another namespace, and its name sorts first. A lookup
    // that compared element names alone could stop here.
    std::ofstream(FPasta / "a_outro.xsd") << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:x\">"
                                             "<xs:element name=\"Lote\"/></xs:schema>";
  }
  void TearDown() override { fs::remove_all(FPasta); }
  std::string Xsd() const { return (FPasta / "b_lote.xsd").string(); }
  // A batch of two receipts; aSegundo replaces the second one's body.
  static std::string Lote(const std::string& aSegundo, const std::string& aAtributos = " Id=\"r2\"") {
    // The first receipt satisfies the schema, so any message has to come from the second, and its
    // path must say Rps[2]. aAtributos is joined directly to the tag name and therefore needs its
    // leading blank.
    const std::string bom = "<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>10.50</Valor><Fim/>";
    return "<?xml version=\"1.0\"?><Lote xmlns=\"urn:t\"><Rps Id=\"r1\">" + bom + "</Rps><Rps" + aAtributos + ">" + aSegundo +
           "</Rps></Lote>";
  }
  fs::path FPasta;
};

TEST_F(ValidacaoTest, OneMessagePerBrokenRuleWithTheElementsPath) {
  const std::string nome80(80, 'x');
  const struct {
    std::string FSegundo;
    std::string FEsperado;
    // Cases that say nothing get a valid Id; the last one passes an empty text to leave the
    // attribute out.
    std::string FAtributos = " Id=\"r2\"";
  } casos[] = {
      {"<Nome>" + nome80 + "</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]/Nome: 80 caracteres, máximo 60"},
      {"<Nome>Só</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>", ""},  // 2 characters, not 3 bytes
      {"<Nome>A</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]/Nome: 1 caracteres, mínimo 2"},
      {"<Nome>Ana</Nome><Tipo>3</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]/Tipo: valor \"3\" fora dos permitidos ('1', '2')"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>três</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]/Quantidade: valor \"três\" não é um xs:int válido"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010-821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]/Cep: valor \"58010-821\" fora do padrão [0-9]{8}"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>12345.6</Valor><Fim/>",
       "Lote/Rps[2]/Valor: valor \"12345.6\" com mais de 5 dígitos"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1.555</Valor><Fim/>",
       "Lote/Rps[2]/Valor: valor \"1.555\" com mais de 2 casas decimais"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor>",
       "Lote/Rps[2]: falta o elemento Fim"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Extra/><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]/Extra: elemento não esperado aqui (esperado: Quantidade)"},
      {"<Nome>Ana</Nome><Tipo>1</Tipo><Quantidade>3</Quantidade><Cep>58010821</Cep><Valor>1</Valor><Fim/>",
       "Lote/Rps[2]: falta o atributo Id", ""},
  };
  for (const auto& c : casos) {
    // An empty expected text means that no error was reported. The number cases break one rule
    // apiece: 12345.6 has six digits against a limit of 5, with one decimal place allowed, while
    // 1.555 has just four digits but three decimal places against a limit of 2.
    const std::vector<TkvoErroValidacao> erros = ValidarXmlContraSchema(Lote(c.FSegundo, c.FAtributos), Xsd());
    EXPECT_EQ(TextoDosErros(erros), c.FEsperado) << c.FSegundo;
  }
}

TEST_F(ValidacaoTest, SeveralFaultsOneLineEach) {
  // Nome, Tipo and Cep each break a rule while the elements between them are valid, so one error
  // must not stop the checking of its siblings.
  const std::string xml = Lote("<Nome>A</Nome><Tipo>9</Tipo><Quantidade>3</Quantidade><Cep>1</Cep><Valor>1</Valor><Fim/>");
  // Messages follow document order and are separated by CR LF, with none after the last.
  EXPECT_EQ(TextoDosErros(ValidarXmlContraSchema(xml, Xsd())),
            "Lote/Rps[2]/Nome: 1 caracteres, mínimo 2\r\nLote/Rps[2]/Tipo: valor \"9\" fora dos permitidos ('1', '2')\r\n"
            "Lote/Rps[2]/Cep: valor \"1\" fora do padrão [0-9]{8}");
}

TEST_F(ValidacaoTest, SchemaOfTheRootElementAndErrors) {
  EXPECT_EQ(LocalizarSchemaDoElemento(FPasta.string(), "Lote", "urn:t"), Xsd());  // not a_outro.xsd: other namespace
  // The same element name with the other namespace leads to the other file, so both parts of the
  // name take part in the choice.
  EXPECT_EQ(LocalizarSchemaDoElemento(FPasta.string(), "Lote", "urn:x"), (FPasta / "a_outro.xsd").string());
  EXPECT_EQ(LocalizarSchemaDoElemento(FPasta.string(), "Rps", "urn:t"), "");  // not a top-level element
  std::string nome, ns;
  // The second receipt is empty and would not validate, but reading the root's name and namespace
  // does not depend on that.
  ElementoRaiz(Lote(""), nome, ns);
  EXPECT_EQ(nome + " " + ns, "Lote urn:t");

  // Turns a call into its error message. The text returned when nothing is thrown matches none of
  // the expected messages, so a missing exception shows up as a failed comparison.
  auto falha = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return std::string("<sem erro>");
  };
  EXPECT_EQ(falha([&] { ValidarXmlContraSchema("<a/>", (FPasta / "nada.xsd").string()); }),
            "Schema não encontrado: \"" + (FPasta / "nada.xsd").string() + "\"");
  // Just the beginning is compared, because the rest of the message carries the parser's own
  // detail.
  EXPECT_EQ(falha([&] { ValidarXmlContraSchema("<a", Xsd()); }).rfind("XML mal formado: ", 0), 0u);
  // The file is well-formed XML but refers to a type that is not declared, so it fails when the
  // schema is compiled and not when it is read. This message names the file without its folder,
  // unlike the one for a missing schema.
  std::ofstream(FPasta / "quebrado.xsd") << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"nada\"/></xs:schema>";
  EXPECT_EQ(falha([&] { ValidarXmlContraSchema("<a/>", (FPasta / "quebrado.xsd").string()); })
                .rfind("O schema \"quebrado.xsd\" não pôde ser compilado: ", 0),
            0u);
}

}  // namespace
}  // namespace kvo
