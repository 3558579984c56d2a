// The converter tree the reader harnesses fill: a receipt batch (root, a
// repeating receipt with an attribute, a repeating item below it) and its
// mapping file, written once into the harness's folder.
#pragma once

#include <memory>
#include <string>

#include "FuzzCommon.h"
#include "engines/kvoNFSeXsdDataset.h"

namespace vxfuzz {

inline const char* kBatchSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="http://example.org/nfse"
  targetNamespace="http://example.org/nfse" elementFormDefault="qualified">
  <xs:element name="Lote"><xs:complexType><xs:sequence>
    <xs:element name="LoteRps"><xs:complexType><xs:sequence>
      <xs:element name="NumeroLote" type="xs:string"/>
      <xs:element name="ListaRps"><xs:complexType><xs:sequence>
        <xs:element name="Rps" maxOccurs="unbounded"><xs:complexType><xs:sequence>
          <xs:element name="Numero" type="xs:string"/>
          <xs:element name="Discriminacao" type="xs:string" minOccurs="0"/>
          <xs:element name="Item" maxOccurs="unbounded" minOccurs="0"><xs:complexType><xs:sequence>
            <xs:element name="Descricao" type="xs:string"/>
          </xs:sequence></xs:complexType></xs:element>
        </xs:sequence><xs:attribute name="Id" type="xs:string"/></xs:complexType></xs:element>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence><xs:attribute name="versao" type="xs:string"/></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

inline const char* kBatchMapping =
    "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Lote\r\n"
    "[comandos]\r\nLote.Insert=INCLUIR\r\nLote.Post=SALVAR\r\nRps.Insert=INCLUIRRPS\r\nRps.Post=SALVARRPS\r\n"
    "Item.Insert=INCLUIRITEM\r\nItem.Post=SALVARITEM\r\n"
    "[Lote]\r\nNumeroLote=Lote/LoteRps/NumeroLote\r\nversao=Lote/LoteRps/@versao\r\n"
    "Numero=Lote/LoteRps/ListaRps/Rps/Numero\r\nDiscriminacao=Lote/LoteRps/ListaRps/Rps/Discriminacao\r\n"
    "Id=Lote/LoteRps/ListaRps/Rps/@Id\r\nDescricao=Lote/LoteRps/ListaRps/Rps/Item/Descricao\r\n";

// A freshly built tree configured from the mapping's section XML.
inline std::unique_ptr<kvo::TkvoXSDDataset> BatchTree() {
  static const std::string mapping = [] {
    WriteFile("main.xsd", kBatchSchema);
    return WriteFile("Mapping.txt", kBatchMapping);
  }();
  return std::make_unique<kvo::TkvoXSDDataset>(nullptr, mapping, "XML", true);
}

}  // namespace vxfuzz
