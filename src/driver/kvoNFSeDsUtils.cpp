// kvoNFSeDsUtils: free-text lengths, mandatory fields and the per-record
// choice of the fields written to the XML.
#include "driver/kvoNFSeDsUtils.h"

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace kvo {

namespace {

// One free-text field and the length it gets; FDataSet, when set, is the
// only dataset name (ignoring case) where the row applies.
struct TTamanho {
  const char* FCampo;
  const char* FDataSet;
  int FTamanho;
};

constexpr TTamanho kTamanhos[] = {
    {"Discriminacao", nullptr, 2000},
    {"DescricaoRPS", nullptr, 1500},
    {"dsDiscriminacaoServico", nullptr, 1500},
    {"DiscriminacaoServico", nullptr, 2000},
    {"descricao", "servico", 2000},
    {"Descricao", "Servicos", 2000},
    {"OBSERVACAO", nullptr, 1000},
    {"OBSSERVICO", nullptr, 1000},
    {"descricaoNF", nullptr, 1400},
    {"InformacoesAdicionais", nullptr, 2300},
    {"descritivo", nullptr, 1000},
    {"tsObs", nullptr, 500},
};

// The flag an OBRIGATORIEDADE value stands for.
bool LerObrigatoriedade(const std::string& aValor, const db::TField& aField) {
  if (aValor.empty()) return false;
  if (rtl::SameText(aValor, "true") || aValor == "1") return true;
  if (rtl::SameText(aValor, "false") || aValor == "0") return false;
  throw EkvoNFSeDatasetException("Obrigatoriedade inválida para o campo " + aField.FieldName());
}

// The text stands for NULL: "NULL" in any letter case, blanks around it ignored.
bool EhNulo(std::string_view aTexto) {
  size_t b = 0, e = aTexto.size();
  while (b < e && static_cast<unsigned char>(aTexto[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(aTexto[e - 1]) <= 32) --e;
  return rtl::SameText(aTexto.substr(b, e - b), "NULL");
}

}  // namespace

bool TkvoNFSeUtil::ObterTagVazia(const db::TField* aField) {
  if (auto* s = dynamic_cast<const TKvoXSDCustomStringField*>(aField)) return s->GeraTagVazia();
  if (auto* x = dynamic_cast<const IkvoXSDField*>(aField)) return x->GetGeraTagVazia();
  return false;
}

bool TkvoNFSeUtil::DefinirTagVazia(db::TField* aField, bool aValue) {
  if (auto* s = dynamic_cast<TKvoXSDCustomStringField*>(aField)) {
    s->SetGeraTagVazia(aValue);
    return true;
  }
  if (auto* x = dynamic_cast<IkvoXSDField*>(aField)) {
    x->SetGeraTagVazia(aValue);
    return true;
  }
  return false;
}

void TkvoNFSeUtil::RedimensionaCampo(TKvoXSDClientDataSet* aDataSet) {
  if (!aDataSet) return;
  for (const TTamanho& t : kTamanhos) {
    if (t.FDataSet && !rtl::SameText(aDataSet->Name(), t.FDataSet)) continue;
    // Only fixed-length text fields are sized; a memo field already holds a
    // text of any length, and a shorter limit would cut it.
    auto* campo = dynamic_cast<db::TStringField*>(aDataSet->FindField(t.FCampo));
    if (campo) campo->SetSize(t.FTamanho);
  }
}

void TkvoNFSeUtil::ChecarObrigatoriedade(TkvoCustomXsdDataset* aXsdDataSet) {
  if (!aXsdDataSet) return;
  const std::string arquivo = aXsdDataSet->GetMappingFileName();
  if (rtl::Trim(arquivo).empty()) return;
  // The profile the tree's mapping table was loaded from, when it is this file's.
  std::unique_ptr<rtl::TIniFile> proprio;
  const TkvoMappingFile& mapeamento = aXsdDataSet->GetMapping();
  const rtl::TIniFile* perfil = mapeamento.FileName() == arquivo ? mapeamento.Ini() : nullptr;
  if (!perfil) perfil = (proprio = std::make_unique<rtl::TIniFile>(arquivo)).get();
  const rtl::TIniFile& ini = *perfil;
  if (!ini.SectionExists(kSecaoObrigatoriedade)) return;
  // Looked up once per field of the tree on every finished dataset: by a hash index.
  TkvoRecordList entradas;
  ini.ReadSectionValues(kSecaoObrigatoriedade, entradas);
  // Entries that name a field by a name of 32 characters or more, by the cut
  // name the creation hook gives that field (CortarNomeDeCampo).
  TkvoRecordList cortadas;
  for (int i = 0; i < entradas.Count(); ++i) {
    const std::string nome = entradas.Names(i);
    const std::string cortado = CortarNomeDeCampo(nome);
    if (cortado != nome && cortadas.IndexOfName(cortado) < 0) cortadas.Add(cortado + "=" + entradas.ValueFromIndex(i));
  }

  // Runs each time a dataset of the tree is finished: the field classes come
  // from each dataset's table instead of casts per field.
  TkvoXsdDatasetList& lista = aXsdDataSet->GetDataSetList();
  for (int d = 0; d < lista.Count(); ++d) {
    TKvoXSDClientDataSet* ds = lista.Items(d);
    for (const TKvoXSDClientDataSet::TXsdFieldEntry& e : ds->XsdFields()) {
      db::TField* campo = e.Field;
      if (e.Structural) continue;  // handles and links hold the tree's structure, never invoice values
      std::string valor = entradas.IndexedValue(campo->FieldName());
      if (valor.empty()) valor = cortadas.IndexedValue(campo->FieldName());
      if (valor.empty() && e.Xsd && e.Xsd->GetXPath().Count() > 0) valor = entradas.IndexedValue(e.Xsd->GetXPath().Strings(0));
      const bool obrigatorio = LerObrigatoriedade(valor, *campo);
      if (e.CustomString) e.CustomString->SetGeraTagVazia(obrigatorio);
      else if (e.Xsd) e.Xsd->SetGeraTagVazia(obrigatorio);
    }
  }
}

void TkvoNFSeUtil::DoBeforeReadRecord(TKvoXSDClientDataSet* aDataSet) {
  if (!aDataSet) return;
  // Runs for every record the writer visits: the field classes come from the
  // dataset's table and the texts are read in place.
  const std::vector<TKvoXSDClientDataSet::TXsdFieldEntry>& campos = aDataSet->XsdFields();
  std::string copia;
  for (size_t i = 0; i < campos.size(); ++i) {
    const TKvoXSDClientDataSet::TXsdFieldEntry& e = campos[i];
    IkvoXSDField* x = e.Xsd;
    if (!x || e.Structural) continue;
    db::TField* campo = e.Field;
    std::string_view texto;
    if (!e.PlainText || !campo->TextView(texto)) {
      copia = e.PlainText ? std::string() : campo->AsString();
      texto = copia;
    }
    if (EhNulo(texto)) {
      if (aDataSet->State() != db::dsEdit && aDataSet->State() != db::dsInsert) aDataSet->Edit();
      campo->SetAsString("");
      aDataSet->Post();
      x->SetGenerateFieldInXML(false);
    } else {
      const bool vazia = e.CustomString ? e.CustomString->GeraTagVazia() : x->GetGeraTagVazia();
      x->SetGenerateFieldInXML(!texto.empty() || vazia);
    }
  }
}

}  // namespace kvo
