// kvoNFSeDsUtils: the invoice rules the driver plugs into every dataset tree
// of a conversion. They give the free-text fields of invoices room for long
// texts, mark the fields that must be written as empty elements, and decide
// before each record is written which of its fields reach the XML.
//
// Mandatory (empty-tag) flag of a field: string fields of the
// TKvoXSDCustomStringField family carry it in that class; text fields made as
// memo fields (TkvoXSDBlobField, for long maxLength facets) carry it through
// the field interface IkvoXSDField. Both kinds are read and written the same
// way, so a memo field keeps its flag and never fails a type conversion.
#pragma once

#include <string>

namespace db {
class TField;
}  // namespace db

namespace kvo {

class TKvoXSDClientDataSet;
class TkvoCustomXsdDataset;

// Section of the mapping file that names the mandatory fields.
inline constexpr const char* kSecaoObrigatoriedade = "OBRIGATORIEDADE";

// Class operations only: the tree events take them as plain functions.
class TkvoNFSeUtil {
 public:
  TkvoNFSeUtil() = delete;

  // Enlarges the known free-text fields of aDataSet (names ignoring case):
  // Discriminacao 2000, DescricaoRPS 1500, dsDiscriminacaoServico 1500,
  // DiscriminacaoServico 2000, descricao 2000 in a dataset named servico,
  // Descricao 2000 in a dataset named Servicos, OBSERVACAO 1000, OBSSERVICO
  // 1000, descricaoNF 1400, InformacoesAdicionais 2300, descritivo 1000,
  // tsObs 500. Missing fields are skipped. The dataset's table must not exist
  // yet (an open dataset refuses a new size).
  static void RedimensionaCampo(TKvoXSDClientDataSet* aDataSet);

  // Sets the mandatory flag of every data field (handle and link fields
  // aside) of every dataset of aXsdDataSet from the section OBRIGATORIEDADE
  // of its mapping file: the entry keyed by the field name (ignoring case),
  // else, when that is missing or empty, the one keyed by the field's first
  // XPath. true or 1 set the flag, false, 0 or no value clear it (ignoring
  // case); anything else raises EkvoNFSeDatasetException "Obrigatoriedade
  // inválida para o campo <name>" and stops there. Without a mapping file or
  // without the section nothing changes.
  static void ChecarObrigatoriedade(TkvoCustomXsdDataset* aXsdDataSet);

  // Decides, for every data field of the current record of aDataSet (handle
  // and link fields and fields without the field interface aside), whether
  // the XML writer emits it: a text that is NULL once trimmed (any case) is
  // emptied and posted and the field is left out; otherwise the field is
  // written when its text is not empty or it is mandatory.
  static void DoBeforeReadRecord(TKvoXSDClientDataSet* aDataSet);

  // The mandatory flag of aField as the rules above read it; false for a
  // field that can carry none.
  static bool ObterTagVazia(const db::TField* aField);
  // Sets the mandatory flag of aField; false when the field can carry none.
  static bool DefinirTagVazia(db::TField* aField, bool aValue);
};

}  // namespace kvo
