// Result text parsing: the splitter, field extraction with entity
// protection, the typed results and the reference-counted result objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/kvoNFSeTypeConverter.h"
#include "control/kvoVarnelImpResults.h"
#include "driver/kvoNFSeUtilsParse.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"

namespace kvo {
namespace {

// --- splitter ---------------------------------------------------------------

TEST(TkvoStringParse, TextCountAndItems) {
  // The stored text is the input closed with a delimiter, added only when it is missing: "a;b;c"
  // is kept as "a;b;c;", while "a;;c;" stays as it is. An empty text therefore becomes ";" and
  // counts as one empty item, not zero.
  struct Case {
    std::string delim, text, stored;
    int count;
    std::vector<std::string> items;  // items 1..n, then item n+1 must be empty
  };
  // With "||" the single bar in "x||y|z" is plain text, so the items are "x" and "y|z". The "§"
  // row uses a delimiter that takes more than one byte in UTF-8.
  const Case cases[] = {
      {";", "a;b;c", "a;b;c;", 3, {"a", "b", "c"}},
      {";", "a;;c;", "a;;c;", 3, {"a", "", "c"}},
      {";", "", ";", 1, {""}},
      {";", ";", ";", 1, {""}},
      {"|", "x|y", "x|y|", 2, {"x", "y"}},
      {"||", "x||y|z", "x||y|z||", 2, {"x", "y|z"}},
      {"§", "é§ü", "é§ü§", 2, {"é", "ü"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delim + " " + c.text);
    TkvoStringParse p;
    // Read before SetDelimiter, so this is the default a new splitter starts with; ReferenceCampo
    // below depends on it.
    EXPECT_EQ(p.Delimiter(), ";");
    p.SetDelimiter(c.delim);
    p.SetText(c.text);
    EXPECT_EQ(p.Text(), c.stored);
    EXPECT_EQ(p.Count(), c.count);
    // Items are numbered from 1 while the vector starts at 0, hence the i + 1.
    for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(p.GetItem(static_cast<int>(i + 1)), c.items[i]);
    EXPECT_EQ(p.GetItem(static_cast<int>(c.items.size() + 1)), "");
    // Positions outside the range, zero and negative ones included, answer with an empty string
    // instead of raising. A caller can't tell a missing item from an empty one this way.
    EXPECT_EQ(p.GetItem(0), "");
    EXPECT_EQ(p.GetItem(-1), "");
  }
}

// A refused delimiter must leave the previous one in force, so the splitter is still usable after
// the exception.
TEST(TkvoStringParse, EmptyDelimiterIsRefused) {
  TkvoStringParse p;
  EXPECT_THROW(p.SetDelimiter(""), EkvoException);
  EXPECT_EQ(p.Delimiter(), ";");
}

// --- field extraction ---------------------------------------------------------

TEST(ObterCampoCSV, AgreesWithSplitterWithoutEntities) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"a;b;;d", ";"}, {";;", ";"}, {"", ";"}, {"um|dois|", "|"}, {"x<>y<>", "<>"}, {"sem", ";"}};
  for (const auto& [text, delim] : texts) {
    TkvoStringParse p;
    p.SetDelimiter(delim);
    p.SetText(text);
    // The longest text here holds four items, so -1 to 6 covers positions below the range, inside
    // it and past its end. In all of them the extraction has to follow the splitter's rule of
    // answering with an empty string.
    for (int i = -1; i <= 6; ++i) EXPECT_EQ(ObterCampoCSV(text, i, delim), p.GetItem(i)) << text << " #" << i;
  }
}

// Entities end in a semicolon, which is also the field delimiter. Split naively, "SUCESSO;a &amp;
// b;fim" would give "a &amp" as field 2 and " b" as field 3.
TEST(ObterCampoCSV, EntitySequencesSurviveTheSplit) {
  struct Case {
    std::string field, expected;
  };
  // The two break forms without a slash each come back as they were written. The two with " /"
  // share one placeholder, so "&amp;lt;br /&amp;gt;" returns in the shorter "&lt;br /&gt;" form.
  const Case cases[] = {
      {"a &amp; b", "a &amp; b"},
      {"A &AMP; B", "A &amp; B"},  // protection ignores case, restoration writes the entity
      {"l1&lt;br&gt;l2", "l1&lt;br&gt;l2"},
      {"l1&lt;br /&gt;l2", "l1&lt;br /&gt;l2"},
      {"l1&amp;lt;br /&amp;gt;l2", "l1&lt;br /&gt;l2"},  // both line-break forms restore to one
      {"l1&amp;lt;br&amp;gt;l2", "l1&amp;lt;br&amp;gt;l2"},
      {"x STR_LINE_BREAK_DSF y", "x &lt;br /&gt; y"},  // a placeholder already in the text
      {"&amp;&amp;", "&amp;&amp;"},
  };
  for (const Case& c : cases) {
    const std::string text = "SUCESSO;" + c.field + ";fim";
    EXPECT_EQ(ObterCampoCSV(text, 2, ";"), c.expected) << c.field;
    // The field after the protected one proves that no semicolon of an entity was counted as a
    // delimiter; one extra split would move "fim" to position 4.
    EXPECT_EQ(ObterCampoCSV(text, 3, ";"), "fim") << c.field;
  }
}

// The field extraction as written out step by step: each sequence replaced
// through the whole text in turn, the splitter, each placeholder restored in
// turn. The single-pass extraction must agree with it on any text.
std::string ReferenceCampo(const std::string& aText, int aPosicao) {
  // Ignoring case applies in both directions: "&AMP;" is protected and comes back in lower case,
  // and "str_line_break_dsf" in the text is restored like the upper-case placeholder.
  const rtl::TReplaceFlags all{rtl::rfReplaceAll, rtl::rfIgnoreCase};
  std::string t = aText;
  // The long sequences go before the plain "&amp;" below. Were "&amp;" replaced first,
  // "&amp;lt;br&amp;gt;" would turn into "¬¬¬¬lt;br¬¬¬¬gt;", no longer match here, and be cut at
  // the semicolons left in it.
  t = rtl::StringReplace(t, "&amp;lt;br&amp;gt;", "$$$$$", all);
  t = rtl::StringReplace(t, "&lt;br&gt;", "¢¬¢¬", all);
  t = rtl::StringReplace(t, "&amp;lt;br /&amp;gt;", "STR_LINE_BREAK_DSF", all);
  t = rtl::StringReplace(t, "&lt;br /&gt;", "STR_LINE_BREAK_DSF", all);
  t = rtl::StringReplace(t, "&amp;", "¬¬¬¬", all);
  // No delimiter is set, so this reference works for ";" only, and the comparison below passes
  // just that one.
  TkvoStringParse p;
  p.SetText(t);
  std::string f = p.GetItem(aPosicao);
  // Restoration cannot tell a placeholder it wrote from the same characters in the input, so five
  // dollar signs in the original text also come back as a line break sequence.
  f = rtl::StringReplace(f, "$$$$$", "&amp;lt;br&amp;gt;", all);
  f = rtl::StringReplace(f, "¢¬¢¬", "&lt;br&gt;", all);
  f = rtl::StringReplace(f, "STR_LINE_BREAK_DSF", "&lt;br /&gt;", all);
  // This one has to come after "¢¬¢¬". A break followed by an ampersand is protected as
  // "¢¬¢¬¬¬¬¬"; looking for "¬¬¬¬" first would match one character too early and give "¢¬¢&amp;¬".
  return rtl::StringReplace(f, "¬¬¬¬", "&amp;", all);
}

TEST(ObterCampoCSV, AgreesWithTheStepByStepExtraction) {
  // The pieces are fragments that form entities and placeholders only when they happen to meet,
  // such as "STR_LINE_" before "BREAK_DSF" or "&", "amp" and ";" in a row. That reaches overlaps
  // and near misses a hand-written table would not list.
  const char* const tokens[] = {"&amp;", "&AMP;", "&amp;lt;", "&lt;", "br", "BR", " /", "&amp;gt;", "&gt;",
                                "&", ";", "$", "$$", "¢", "¬", "¬¬", "STR_LINE_", "str_line_", "BREAK_DSF",
                                "x", "é", "amp", "lt;br"};
  // The seed is fixed so that each run builds the same texts and a failure can be repeated.
  unsigned seed = 12345;
  // Unsigned arithmetic wraps without undefined behaviour. The low 16 bits are dropped and 15 bits
  // kept, so results lie between 0 and 32767.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // A length of 0 to 23 tokens, so the empty text is among the inputs.
    const unsigned len = next() % 24;
    for (unsigned k = 0; k < len; ++k) text += tokens[next() % std::size(tokens)];
    // ASSERT ends the test at the first difference, with the text printed, instead of reporting
    // thousands of related failures.
    for (int i = 1; i <= 6; ++i) ASSERT_EQ(ObterCampoCSV(text, i, ";"), ReferenceCampo(text, i)) << text << " #" << i;
  }
}

TEST(ObterCampoCSV, DelimiterInsideAPlaceholderDoesNotSplit) {
  // "$" and "_" occur in placeholders; they still split only the record's own text.
  EXPECT_EQ(ObterCampoCSV("a$&amp;lt;br&amp;gt;$c", 2, "$"), "&amp;lt;br&amp;gt;");
  // If the placeholder were put in before splitting on "$", the text would read "a$$$$$$$c": field
  // 2 would be empty and "c" would sit at position 8.
  EXPECT_EQ(ObterCampoCSV("a$&amp;lt;br&amp;gt;$c", 3, "$"), "c");
  // In the same way, "a_STR_LINE_BREAK_DSF_c" split on "_" would give "STR" as field 2.
  EXPECT_EQ(ObterCampoCSV("a_&lt;br /&gt;_c", 2, "_"), "&lt;br /&gt;");
  // The bytes C2 AC are "¬" in UTF-8, the character the "&amp;" placeholder is made of. The
  // literal is broken into pieces because "b" and "c" are hexadecimal digits and would otherwise
  // be read as part of the escape before them.
  EXPECT_EQ(ObterCampoCSV("a\xC2\xAC" "b&amp;\xC2\xAC" "c", 2, "\xC2\xAC"), "b&amp;");
  EXPECT_THROW(ObterCampoCSV("a;b", 1, ""), EkvoException);
}

// --- typed results -------------------------------------------------------------

TEST(TkvoRetCustom, StatusText) {
  struct Case {
    std::string text;
    TkvoStatusProcess status;
    std::string motivo;
  };
  // Status is field 1 and Motivo field 2. The "123" in the first row is a third field, which this
  // base result does not put into Motivo.
  const Case cases[] = {
      {"SUCESSO;;123", TkvoStatusProcess::SUCESSO, ""},
      {"EMPROCESSAMENTO;Lote em processamento", TkvoStatusProcess::EMPROCESSAMENTO, "Lote em processamento"},
      {"ERRO;E160 - CNPJ inválido;", TkvoStatusProcess::ERRO, "E160 - CNPJ inválido"},
  };
  for (const Case& c : cases) {
    TkvoRetCustom r;
    r.LoadFromCSV(c.text, ";");
    EXPECT_EQ(r.Status(), c.status) << c.text;
    EXPECT_EQ(r.Motivo(), c.motivo) << c.text;
  }
  // The status must match exactly: another case, a leading blank or an unknown word is refused.
  for (const std::string bad : {"sucesso", "Erro", " ERRO", "OK"}) {
    TkvoRetCustom r;
    try {
      r.LoadFromCSV(bad + ";motivo", ";");
      ADD_FAILURE() << bad << " was accepted";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "Status " + bad + " não é permitido. Utilize [SUCESSO, EMPROCESSAMENTO ou ERRO.]");
      // The handler would also take a derived class, so the class name is compared to pin the
      // exact type.
      EXPECT_STREQ(e.ClassName(), "Exception");  // the platform's generic error
    }
  }
}

TEST(TkvoRetEnvioNFSe, FieldsByPosition) {
  TkvoRetEnvioNFSe r;
  // The empty Motivo still takes up position 2, which keeps the protocol number at position 3.
  r.LoadFromCSV("SUCESSO;;987654", ";");
  EXPECT_EQ(r.Status(), TkvoStatusProcess::SUCESSO);
  EXPECT_EQ(r.Motivo(), "");
  EXPECT_EQ(r.NumeroProtocolo(), "987654");

  // Fields missing at the end of a record read as empty, because the extraction answers with an
  // empty string past the last item.
  TkvoRetEnvioNFSe onlyStatus;
  onlyStatus.LoadFromCSV("ERRO", ";");
  EXPECT_EQ(onlyStatus.Status(), TkvoStatusProcess::ERRO);
  EXPECT_EQ(onlyStatus.Motivo(), "");
  EXPECT_EQ(onlyStatus.NumeroProtocolo(), "");

  TkvoRetCancelaNFSe c;
  c.LoadFromCSV("SUCESSO;Cancelada &amp; registrada;2024-05-01T10:00:00", ";");
  EXPECT_EQ(c.Motivo(), "Cancelada &amp; registrada");
  EXPECT_EQ(c.DataCancelamento(), "2024-05-01T10:00:00");
}

// An empty content leaves the object as it was, so an object loaded twice keeps its earlier
// values, and a new one keeps the default SUCESSO. That status alone is thus no proof that an
// answer was read.
TEST(TkvoRetCustom, EmptyContentChangesNothing) {
  TkvoRetEnvioNFSe e;
  e.LoadFromCSV("ERRO;falhou;55", ";");
  e.LoadFromCSV("", ";");
  EXPECT_EQ(e.Status(), TkvoStatusProcess::ERRO);
  EXPECT_EQ(e.Motivo(), "falhou");
  EXPECT_EQ(e.NumeroProtocolo(), "55");

  TkvoRetConsultaNFSe q;
  q.LoadFromCSV("", ";");
  EXPECT_EQ(q.Status(), TkvoStatusProcess::SUCESSO);
  EXPECT_EQ(q.Cnpj() + q.Xml() + q.Tipo() + q.Motivo(), "");
  TkvoRetCancelaNFSe c;
  c.LoadFromCSV("", ";");
  EXPECT_EQ(c.Status(), TkvoStatusProcess::SUCESSO);
  EXPECT_EQ(c.DataCancelamento(), "");
}

// One record of fifteen fields, with Xml at position 14 and Tipo at 15. A raw line break or
// semicolon inside Xml would end the record or the field, so the value carries them as the CRLF
// and CHR59 markers.
const char* const kNota =
    "SUCESSO;ok;11222333000181;12345;A1;77;2024000001;2024-05-01;2024-05-02;"
    "ABC-123;1;;;<a><!--CRLF--><b>x<!--CHR59-->y</b></a>;Normal";

TEST(TkvoRetConsultaNFSe, FifteenFieldsAndXmlMarkers) {
  TkvoRetConsultaNFSe q;
  q.LoadFromCSV(kNota, ";");
  EXPECT_EQ(q.Cnpj(), "11222333000181");
  EXPECT_EQ(q.InscMunicipal(), "12345");
  EXPECT_EQ(q.SerieRps(), "A1");
  EXPECT_EQ(q.NumeroRps(), "77");
  EXPECT_EQ(q.NumeroNFSe(), "2024000001");
  EXPECT_EQ(q.DataEmissaoNFSe(), "2024-05-01");
  EXPECT_EQ(q.DataAutorizacao(), "2024-05-02");
  EXPECT_EQ(q.CodVerificacao(), "ABC-123");
  EXPECT_EQ(q.Situacao(), "1");
  EXPECT_EQ(q.DataCancelamento(), "");
  EXPECT_EQ(q.ChaveCancelamento(), "");
  // The markers are turned back after the split; done earlier, the semicolon from CHR59 would cut
  // Xml after "x" and push "y</b></a>" into Tipo.
  EXPECT_EQ(q.Xml(), "<a>\r\n<b>x;y</b></a>");
  EXPECT_EQ(q.Tipo(), "Normal");

  // The markers are turned back in every field, Motivo included.
  TkvoRetConsultaNFSe m;
  // Positions matter here: the value with "A" is field 5, and the nine semicolons after it bring
  // the last value to field 14, Xml.
  m.LoadFromCSV("ERRO;a<!--CRLF-->b<!--CHR59-->c;;;A<!--CHR59-->1;;;;;;;;;x<!--crlf-->", ";");
  EXPECT_EQ(m.Motivo(), "a\r\nb;c");
  EXPECT_EQ(m.SerieRps(), "A;1");
  EXPECT_EQ(m.Xml(), "x<!--crlf-->");  // the markers are case-sensitive

  // Several records: the first one only; its last field ends at its line.
  TkvoRetConsultaNFSe v;
  // The leading line break must not be taken for an empty first record, and Tipo must end at
  // "Normal" without taking in the second record.
  v.LoadFromCSV(std::string("\r\n") + kNota + "\r\nSUCESSO;;2;;;;;;;;;;;;Outro\r\n", ";");
  EXPECT_EQ(v.Cnpj(), "11222333000181");
  EXPECT_EQ(v.Tipo(), "Normal");

  TkvoRetEnvioNFSe e;
  e.LoadFromCSV("ERRO;x<!--CHR59--> y<!--CRLF-->z;P<!--CHR59-->1", ";");
  EXPECT_EQ(e.Motivo(), "x; y\r\nz");
  EXPECT_EQ(e.NumeroProtocolo(), "P;1");
}

TEST(TkvoRetConsultaLoteNFSe, RecordsAndStatusOnlyAnswers) {
  struct Case {
    std::string text;
    std::size_t items;
  };
  const std::string nota = kNota;
  const Case cases[] = {
      {nota + "\r\n" + nota + "\r\n" + nota, 3},
      {nota + "\r\n" + nota + "\r\n" + nota + "\r\n", 3},
      {nota + "\n \t\n" + nota + "\r" + nota + "\n\n", 3},  // blank lines are no records
      {"", 0},
  };
  for (const Case& c : cases) {
    TkvoRetConsultaLoteNFSe lote;
    lote.LoadFromCSV(c.text, ";");
    ASSERT_EQ(lote.ListaDeNFes().size(), c.items);
    for (const auto& item : lote.ListaDeNFes()) EXPECT_EQ(item->NumeroNFSe(), "2024000001");
    EXPECT_EQ(lote.Status(), TkvoStatusProcess::SUCESSO);
    // The records carry "ok" as their Motivo, yet the batch's own stays empty: values of the items
    // are not copied up to the batch.
    EXPECT_EQ(lote.Motivo(), "");
  }

  TkvoRetConsultaLoteNFSe erro;
  // An answer that only reports a status gives no item; its status and reason go to the batch
  // itself, even with empty fields and a line break after them.
  erro.LoadFromCSV("ERRO;Lote não encontrado;;;\r\n", ";");
  EXPECT_TRUE(erro.ListaDeNFes().empty());
  EXPECT_EQ(erro.Status(), TkvoStatusProcess::ERRO);
  EXPECT_EQ(erro.Motivo(), "Lote não encontrado");

  // Loading again replaces the list instead of adding to it.
  TkvoRetConsultaLoteNFSe again;
  again.LoadFromCSV(nota + "\r\n" + nota, ";");
  again.LoadFromCSV(nota, ";");
  EXPECT_EQ(again.ListaDeNFes().size(), 1u);
}

TEST(SplitResultLines, SplitsAsTheStringListDoes) {
  // The typed batch splits lines itself; the batch objects keep a string list.
  for (const std::string text : {"a\r\nb", "a\rb\nc\r\n", "a\n\nb\n", "\r\n", "", "x", "a\r\r\nb"}) {
    rtl::TStringList list;
    list.SetText(text);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    EXPECT_EQ(SplitResultLines(text), lines);
  }
}

// --- reference-counted result objects --------------------------------------------

TEST(TRetConsultaLoteNFSe, CountsItemsAndErrorBatch) {
  const std::string nota = kNota;
  struct Case {
    std::string text;
    std::int32_t count;
  };
  // These objects make an item of each line, blank ones included, so two records with a blank line
  // between them count as 3. The typed batch above skips the blank line.
  const Case cases[] = {
      {nota + "\r\n" + nota + "\r\n" + nota, 3},
      {nota + "\r\n" + nota + "\r\n" + nota + "\r\n", 3},  // a trailing line break adds nothing
      {nota + "\n\n" + nota, 3},                           // a blank line in between counts
      {"", 0},
  };
  for (const Case& c : cases) {
    auto lote = MakeRef<TRetConsultaLoteNFSe>();
    lote->LoadFromCSV(c.text, ";");
    EXPECT_EQ(lote->ListaDeNFes()->Count(), c.count);
    EXPECT_EQ(lote->Status(), kvoStatusProcess::SUCESSO);
    EXPECT_EQ(lote->Motivo(), "");
  }

  auto lote = MakeRef<TRetConsultaLoteNFSe>();
  lote->LoadFromCSV(nota + "\n\n" + nota, ";");
  auto lista = lote->ListaDeNFes();
  EXPECT_EQ(lista->Item(0)->Xml(), "<a>\r\n<b>x;y</b></a>");
  // The blank line is loaded as an empty content, which changes nothing, so the item shows the
  // default status and empty fields.
  EXPECT_EQ(lista->Item(1)->Status(), kvoStatusProcess::SUCESSO);  // blank line: an empty item
  EXPECT_EQ(lista->Item(1)->NumeroNFSe(), "");
  EXPECT_EQ(lista->Item(2)->NumeroNFSe(), "2024000001");

  // The object is held through a reference to the batch class, so the synchronous result has to
  // work wherever a batch is expected.
  TkvoRef<TRetConsultaLoteNFSe> sincrono = MakeRef<TRetEnvioSincronoNFSe>();
  sincrono->LoadFromCSV("EMPROCESSAMENTO;Aguarde", ";");
  EXPECT_EQ(sincrono->ListaDeNFes()->Count(), 0);
  EXPECT_EQ(sincrono->Status(), kvoStatusProcess::EMPROCESSAMENTO);
  EXPECT_EQ(sincrono->Motivo(), "Aguarde");
}

TEST(TListRetConsultaNFSe, ItemMakesNewObjectsAndChecksIndex) {
  auto lote = MakeRef<TRetConsultaLoteNFSe>();
  lote->LoadFromCSV(std::string(kNota) + "\r\n" + kNota, ";");
  auto lista = lote->ListaDeNFes();
  EXPECT_EQ(lista.get(), lote->ListaDeNFes().get());  // the same list at every call

  auto a = lista->Item(1);
  auto b = lista->Item(1);
  // Each call to Item builds its own object from the stored record, so the two differ in identity
  // but hold equal values.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->Cnpj(), b->Cnpj());
  EXPECT_EQ(a->Xml(), b->Xml());
  EXPECT_EQ(a->RefCount(), 1);  // the list let go of a when it handed out b
  EXPECT_EQ(b->RefCount(), 2);  // b is also the list's selected item

  // With two records the valid indexes are 0 and 1; -1 and 2 are the nearest values outside.
  // Unlike the splitter's GetItem, this index starts at 0 and raises when out of range.
  for (std::int32_t bad : {-1, 2, 100}) {
    try {
      lista->Item(bad);
      ADD_FAILURE() << bad;
    } catch (const rtl::EStringListError& e) {
      EXPECT_EQ(e.Message(), "Índice da lista fora dos limites (" + std::to_string(bad) + ")");
    }
  }

  // Items and the list outlive their holders.
  lote.reset();
  // Releasing the list drops its hold on the selected item, which takes the count of b from 2 to 1
  // while b stays readable.
  lista.reset();
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(b->NumeroRps(), "77");
}

TEST(TRetCustom, ObjectsForwardToTheirTypedResults) {
  auto envio = MakeRef<TRetEnvioNFSe>();
  envio->LoadFromCSV("SUCESSO;;123", ";");
  EXPECT_EQ(envio->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(envio->NumeroProtocolo(), "123");

  auto cancela = MakeRef<TRetCancelaNFSe>();
  cancela->LoadFromCSV("ERRO|Nota já cancelada|2024-01-02", "|");
  EXPECT_EQ(cancela->Status(), kvoStatusProcess::ERRO);
  EXPECT_EQ(cancela->Motivo(), "Nota já cancelada");
  EXPECT_EQ(cancela->DataCancelamento(), "2024-01-02");

  auto vazio = MakeRef<TRetConsultaNFSe>();
  vazio->LoadFromCSV("", ";");
  EXPECT_EQ(vazio->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(vazio->Motivo() + vazio->Cnpj() + vazio->DataAutorizacao(), "");

  // The refused status of the typed result passes through the object that wraps it.
  EXPECT_THROW(MakeRef<TRetConsultaNFSe>()->LoadFromCSV("sucesso;x", ";"), rtl::Exception);
}

TEST(TRetCustom, PropertiesInInterfaceOrder) {
  auto names = [](const TRetCustom& r) {
    std::string out;
    for (const auto& p : r.Propriedades()) out += p.Nome + ",";
    return out;
  };
  EXPECT_EQ(names(*MakeRef<TRetEnvioNFSe>()), "Status,Motivo,NumeroProtocolo,");
  EXPECT_EQ(names(*MakeRef<TRetCancelaNFSe>()), "Status,Motivo,DataCancelamento,");
  EXPECT_EQ(names(*MakeRef<TRetConsultaLoteNFSe>()), "Status,Motivo,");
  EXPECT_EQ(names(*MakeRef<TRetEnvioSincronoNFSe>()), "Status,Motivo,");
  EXPECT_EQ(names(*MakeRef<TListRetConsultaNFSe>()), "");
  // This order is not that of the text record: DataAutorizacao comes last here but is field 9 in
  // the record. An index from one list can't be used in the other.
  EXPECT_EQ(names(*MakeRef<TRetConsultaNFSe>()),
            "Status,Motivo,Cnpj,InscMunicipal,SerieRps,NumeroRps,NumeroNFSe,DataEmissaoNFSe,"
            "CodVerificacao,Situacao,DataCancelamento,ChaveCancelamento,Xml,Tipo,DataAutorizacao,");

  auto q = MakeRef<TRetConsultaNFSe>();
  q->LoadFromCSV(kNota, ";");
  const auto props = q->Propriedades();
  // The size is asserted first because the lines below index the vector without a bounds check.
  ASSERT_EQ(props.size(), 15u);
  EXPECT_EQ(props[0], (TkvoPropriedade{"Status", "SUCESSO"}));
  EXPECT_EQ(props[2], (TkvoPropriedade{"Cnpj", "11222333000181"}));
  EXPECT_EQ(props[12], (TkvoPropriedade{"Xml", "<a>\r\n<b>x;y</b></a>"}));
  EXPECT_EQ(props[14], (TkvoPropriedade{"DataAutorizacao", "2024-05-02"}));
  auto e = MakeRef<TRetEnvioNFSe>();
  e->LoadFromCSV("EMPROCESSAMENTO;aguarde;99", ";");
  EXPECT_EQ(e->Propriedades()[0].Valor, "EMPROCESSAMENTO");
  EXPECT_EQ(e->Propriedades()[2].Valor, "99");
}

TEST(TRetConsultaLoteNFSe, MultiCharacterAndEmptyDelimiters) {
  // A delimiter of several characters reaches every item whole.
  auto lote = MakeRef<TRetConsultaLoteNFSe>();
  // If only the first "|" counted as delimiter, each pair would add an empty field, and SerieRps
  // at position 5 would read "1" instead of the letter.
  lote->LoadFromCSV("SUCESSO||ok||1||2||A||5\r\nSUCESSO||ok||3||4||B||6", "||");
  auto lista = lote->ListaDeNFes();
  ASSERT_EQ(lista->Count(), 2);
  EXPECT_EQ(lista->Item(1)->SerieRps(), "B");
  EXPECT_EQ(lista->Item(1)->NumeroRps(), "6");

  TkvoRetConsultaLoteNFSe typed;
  typed.LoadFromCSV("SUCESSO||ok||1||2||A||5", "||");
  ASSERT_EQ(typed.ListaDeNFes().size(), 1u);
  EXPECT_EQ(typed.ListaDeNFes()[0]->NumeroRps(), "5");

  // An empty delimiter is an error everywhere, even for an empty content.
  EXPECT_THROW(MakeRef<TRetEnvioNFSe>()->LoadFromCSV("SUCESSO;;1", ""), EkvoException);
  EXPECT_THROW(MakeRef<TRetConsultaLoteNFSe>()->LoadFromCSV("SUCESSO;a", ""), EkvoException);
  EXPECT_THROW(MakeRef<TRetConsultaLoteNFSe>()->LoadFromCSV("ERRO;a", ""), EkvoException);
  // The delimiter is checked before the shortcut for empty content; with ";" the same empty
  // content is accepted silently.
  EXPECT_THROW(TkvoRetCancelaNFSe().LoadFromCSV("", ""), EkvoException);
}

}  // namespace
}  // namespace kvo
