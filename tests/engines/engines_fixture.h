// Shared fixture of the engine tests: a temporary folder with a small
// schema of a receipt batch (a root, a repeating receipt with an attribute,
// a repeating item below it) and its mapping file, and a configured tree
// built from them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engines/kvoNFSeXsdDataset.h"
#include "platform/db/DB.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace kvo::test {

inline constexpr const char* kNs = "http://example.org/nfse";

// Batch Lote > ListaRps > Rps* (Id attribute) > Item*; the root has a
// versao attribute on LoteRps and a plain NumeroLote.
inline std::string BatchSchema(const std::string& aTargetNs = kNs) {
  const std::string nsAttrs =
      aTargetNs.empty() ? std::string()
                        : " xmlns=\"" + aTargetNs + "\" targetNamespace=\"" + aTargetNs + "\" elementFormDefault=\"qualified\"";
  return R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema")" + nsAttrs + R"(>
  <xs:element name="Lote">
    <xs:complexType><xs:sequence>
      <xs:element name="LoteRps">
        <xs:complexType><xs:sequence>
          <xs:element name="NumeroLote" type="xs:string"/>
          <xs:element name="ListaRps">
            <xs:complexType><xs:sequence>
              <xs:element name="Rps" maxOccurs="unbounded">
                <xs:complexType><xs:sequence>
                  <xs:element name="Numero" type="xs:string"/>
                  <xs:element name="Discriminacao" type="xs:string" minOccurs="0"/>
                  <xs:element name="Item" maxOccurs="unbounded" minOccurs="0">
                    <xs:complexType><xs:sequence>
                      <xs:element name="Descricao" type="xs:string"/>
                    </xs:sequence></xs:complexType>
                  </xs:element>
                </xs:sequence>
                <xs:attribute name="Id" type="xs:string"/>
                </xs:complexType>
              </xs:element>
            </xs:sequence></xs:complexType>
          </xs:element>
        </xs:sequence>
        <xs:attribute name="versao" type="xs:string"/>
        </xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";
}

// The mapping file of BatchSchema; aXmlExtra adds lines to the [XML] section.
inline std::string BatchMapping(const std::string& aXmlExtra = std::string()) {
  return "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Lote\r\n" + aXmlExtra +
         "\r\n[comandos]\r\nLote.Insert=INCLUIR\r\nLote.Post=SALVAR\r\nRps.Insert=INCLUIRRPS\r\nRps.Post=SALVARRPS\r\n"
         "Item.Insert=INCLUIRITEM\r\nItem.Post=SALVARITEM\r\n"
         "[Lote]\r\nNumeroLote=Lote/LoteRps/NumeroLote\r\nversao=Lote/LoteRps/@versao\r\n"
         "Numero=Lote/LoteRps/ListaRps/Rps/Numero\r\nDiscriminacao=Lote/LoteRps/ListaRps/Rps/Discriminacao\r\n"
         "Id=Lote/LoteRps/ListaRps/Rps/@Id\r\nDescricao=Lote/LoteRps/ListaRps/Rps/Item/Descricao\r\n";
}

class EnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx_engines_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    FDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  // Writes aText to aName inside the test folder; answers the full path.
  std::string Write(const std::string& aName, const std::string& aText) {
    const std::filesystem::path p = std::filesystem::path(FDir) / aName;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << aText;
    return p.string();
  }

  // Writes schema and mapping and answers a built tree configured from section XML.
  std::unique_ptr<TkvoXSDDataset> Tree(const std::string& aSchema = BatchSchema(),
                                       const std::string& aMapping = BatchMapping()) {
    Write("main.xsd", aSchema);
    return std::make_unique<TkvoXSDDataset>(nullptr, Write("Mapping.txt", aMapping), "XML", true);
  }

  // "name=value" of every non-null value field of every record of every
  // dataset, "#" and the handle first: one string per record.
  static std::vector<std::string> Records(TkvoCustomXsdDataset& aTree) {
    std::vector<std::string> r;
    for (int i = 0; i < aTree.DataSetList().Count(); ++i) {
      TKvoXSDClientDataSet* d = aTree.DataSetList().Items(i);
      // Look at every record, not only those of the master's current record.
      db::TDataSource* master = d->MasterSource();
      d->SetMasterSource(nullptr);
      for (d->First(); !d->Eof(); d->Next()) {
        std::string line = d->Name();
        for (db::TField* f : d->Fields()) {
          if (dynamic_cast<TKvoFieldLink*>(f) || f->IsNull()) continue;
          line += " " + f->FieldName() + "=" + f->AsString();
        }
        r.push_back(line);
      }
      d->SetMasterSource(master);
    }
    return r;
  }

  // The message of what aAction raises; empty when it raises nothing.
  template <class F>
  static std::string ErrorOf(F aAction) {
    try {
      aAction();
    } catch (const std::exception& e) {
      return e.what();
    }
    return std::string();
  }

  std::string FDir;
};

}  // namespace kvo::test
