// TX2 reader: commands and field lines, ignored and blank lines, the
// messages with their line numbers, unknown names, binary garbage, and the
// hash lookups against the lists' own searches.
#include <gmock/gmock.h>

#include <random>

#include "engines/kvoNFSeXsdCustomDatasetTx2Reader.h"
#include "engines_fixture.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(EnginesTest, Tx2CommandsOpenAndStoreRecordsOfTheirDatasets) {
  auto t = Tree();
  t->LoadFromTx2Content(
      "Lote de teste\r\nNumeroLote=ignorado\r\n"  // free text before the first command
      "incluir\r\nNumeroLote=1\r\n\r\n   \t\r\n"    // command in other letter case, blank lines
      "INCLUIRRPS\nNumero=10\nDiscriminacao=a=b\nSALVARRPS\r"
      "INCLUIRRPS\nNumero=11\nId= x \nSALVARRPS\nSALVAR\n");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=1", "Rps Handle=1 Handle_Lote=1 Numero=10 Discriminacao=a=b",
                                       "Rps Handle=2 Handle_Lote=1 Numero=11 Id= x "));
}

TEST_F(EnginesTest, Tx2BadLinesGiveTheirMessagesWithLineNumbers) {
  struct Case {
    const char* tx2;
    const char* message;
  };
  const Case cases[] = {
      {"titulo\nINCLUIR\nNumeroLote=1\nNada=2\n", "Campo inválido: Nada\rLinha 4"},
      {"INCLUIR\nNumeroLote = 1\n", "Campo inválido: NumeroLote \rLinha 2"},
      {"INCLUIR\nINCLUIRRPS \n", "Campo inválido: \rLinha 2"},
      {"INCLUIR\nNumero=1\n", "Campo \"Numero\" não encontrado no DataSet \"Lote\"."},
      {"INCLUIR\nSALVAR\nNumeroLote=1\n", "Dataset não está em modo de edição ou inserção"},
      {"sem comando\nNumeroLote=1\n", "Nenhum comando do mapeamento foi encontrado no arquivo Tx2."},
      {"INCLUIR\nlixo\x01\x02\xff\xfe\n", "Campo inválido: \rLinha 2"},
  };
  for (const Case& c : cases) {
    auto t = Tree();
    EXPECT_THAT(ErrorOf([&] { t->LoadFromTx2Content(c.tx2); }), HasSubstr(c.message)) << c.tx2;
  }
}

TEST_F(EnginesTest, Tx2RecordsReadBeforeAnErrorStay) {
  auto t = Tree();
  EXPECT_THAT(ErrorOf([&] { t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nINCLUIRRPS\nNumero=5\nSALVARRPS\nNada=1\n"); }),
              HasSubstr("Linha 6"));
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=1", "Rps Handle=1 Handle_Lote=1 Numero=5"));
}

TEST_F(EnginesTest, Tx2CommandForADatasetMissingFromTheTreeFails) {
  auto t = Tree(BatchSchema(), rtl::StringReplace(BatchMapping(), "Item.Post=SALVARITEM\r\n",
                                                  "Item.Post=SALVARITEM\r\nNota.Insert=INCLUIRNOTA\r\n"));
  // The command list is kept in lower case, and so is the name in the message.
  EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2Content("INCLUIR\nINCLUIRNOTA\n"); }), "DataSet \"nota\" não encontrado na lista.");
}

TEST_F(EnginesTest, Tx2IgnoringUnknownElementsSkipsUnknownFieldsAndDatasets) {
  auto t = Tree(BatchSchema(), rtl::StringReplace(BatchMapping("IgnoreUnknownElements=1"), "Item.Post=SALVARITEM\r\n",
                                                  "Item.Post=SALVARITEM\r\nNota.Insert=INCLUIRNOTA\r\n"));
  ASSERT_TRUE(t->GetIgnoreUnknownElements());
  t->LoadFromTx2Content("INCLUIR\nNada=1\nNumeroLote=1\nINCLUIRNOTA\nSALVAR\n");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=1"));
  EXPECT_THAT(ErrorOf([&] { t->LoadFromTx2Content("INCLUIRNOTA\nNumeroLote=1\n"); }),
              HasSubstr("não corresponde a nenhum DataSet.\rLinha 2"));
}

TEST_F(EnginesTest, Tx2BinaryGarbageLongLinesAndNulBytesNeverCrash) {
  std::mt19937 rnd(7);
  for (int round = 0; round < 40; ++round) {
    std::string tx2 = "INCLUIR\n";
    const int n = static_cast<int>(rnd() % 200);
    for (int i = 0; i < n; ++i) tx2 += static_cast<char>(rnd() % 256);
    if (round % 4 == 0) tx2 += "\nNumeroLote=" + std::string(100000, 'x') + std::string(1, '\0') + "y";
    auto t = Tree();
    try {
      t->LoadFromTx2Content(tx2);
    } catch (const EkvoException&) {
    } catch (const rtl::Exception&) {
    }
    // The record opened by the first command stays open.
    ASSERT_EQ(t->DsPrincipal()->State(), db::dsInsert) << round;
  }
  // A NUL inside a value is refused (see Tx2CharactersXmlCannotHoldAreRefusedWithLineAndField).
  auto t = Tree();
  EXPECT_THAT(ErrorOf([&] { t->LoadFromTx2Content("INCLUIR\nNumeroLote=" + std::string("a\0b", 3) + "\nSALVAR\n"); }),
              HasSubstr("(U+0000)"));
}

TEST_F(EnginesTest, Tx2FilesAndMissingInputs) {
  auto t = Tree();
  EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2(FDir + "/nada.tx2"); }), "O arquivo TX2 \"" + FDir + "/nada.tx2\" não foi encontrado.");
  EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2Content(""); }), "Conteúdo TX2 não informado.");
  // Windows-1252 bytes without a byte-order mark are decoded.
  t->LoadFromTx2(Write("lote.tx2", "INCLUIR\r\nNumeroLote=S\xe3o\r\nSALVAR\r\n"));
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=São"));
  // A text load afterwards reads the text, not the file again.
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=2\nSALVAR\n");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=São", "Lote Handle=2 NumeroLote=2"));

  TKvoConvertTx2ToDataSet engine(t.get());
  EXPECT_EQ(ErrorOf([&] { engine.PopulaDataSet(); }), "Arquivo Tx2 não atribuído.");
  EXPECT_EQ(ErrorOf([&] { engine.SetFileName(FDir + "/x"); }), "Arquivo " + FDir + "/x não encontrado");
  TkvoXSDDataset noMapping;
  TKvoConvertTx2ToDataSet orphan(&noMapping);
  orphan.SetFileContent("INCLUIR");
  EXPECT_EQ(ErrorOf([&] { orphan.PopulaDataSet(); }), "Arquivo de mapeamento não atribuído.");
}

TEST_F(EnginesTest, Tx2EmptyParentFromADatasetHookIsReportedAsATx2Error) {
  auto t = Tree();
  t->DsPrincipal()->FieldByName("NumeroLote")->OnValidate = [](db::TField*) {
    throw EkvoXSDEmptyParent("sem mestre");
  };
  try {
    t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\n");
    FAIL() << "no error";
  } catch (const EkvoXSDTx2EmptyParent& e) {
    EXPECT_EQ(e.Message(), "Erro ao carregar o arquivo Tx2: \r\nsem mestre");
  }
}

TEST_F(EnginesTest, Tx2HashLookupsAgreeWithTheListSearches) {
  std::mt19937 rnd(99);
  const char* lines[] = {"INCLUIR", "incluirRPS", "SALVARRPS", "INCLUIRITEM", "salvaritem", "Numero=1", "numero=2",
                         "DESCRICAO=x", "NumeroLote=3", "Id=z", "", "  ", "Nada=1", "versao=1.0", "SALVAR"};
  for (int round = 0; round < 30; ++round) {
    std::string tx2 = "INCLUIR\n";
    for (int i = 0; i < 30; ++i) tx2 += std::string(lines[rnd() % std::size(lines)]) + "\n";
    std::string results[2];
    for (bool index : {false, true}) {
      auto t = Tree();
      TKvoConvertTx2ToDataSet engine(t.get());
      engine.SetUseLookupIndex(index);
      engine.SetFileContent(tx2);
      std::string error = ErrorOf([&] { engine.PopulaDataSet(); });
      for (const std::string& r : Records(*t)) error += "|" + r;
      results[index] = error;
    }
    EXPECT_EQ(results[0], results[1]) << tx2;
  }
}


// A text is read line by line where it is; the same lines given as a list
// read the same, line numbers included, and the list made from a text on
// request splits it as the reader did (CR, LF and CR LF; CR CR is two breaks).
TEST_F(EnginesTest, Tx2TextReadInPlaceAgreesWithItsLineList) {
  const std::string texts[] = {
      "x\r\rINCLUIR\r\nNumeroLote=1\rINCLUIRRPS\n\nNumero=10\r\nSALVARRPS\nSALVAR",
      "INCLUIR\nNumeroLote=1\r\n\r\nNada=2\n",
      "\n\n\nINCLUIR\rINCLUIRRPS\rNumero=1\rNumero=\x01\r",
      "sem comando\r\n",
  };
  for (const std::string& tx2 : texts) {
    std::string results[2];
    for (int list = 0; list < 2; ++list) {
      auto t = Tree();
      TKvoConvertTx2ToDataSet engine(t.get());
      engine.SetFileContent(tx2);
      if (list) {
        rtl::TStringList lines;
        lines.SetText(tx2);
        EXPECT_EQ(engine.GetTxt2File().Text(), lines.Text()) << tx2;
        engine.SetTxt2File(lines);
      }
      std::string error = ErrorOf([&] { engine.PopulaDataSet(); });
      for (const std::string& r : Records(*t)) error += "|" + r;
      results[list] = error;
    }
    EXPECT_EQ(results[0], results[1]) << tx2;
  }
  auto t = Tree();
  TKvoConvertTx2ToDataSet engine(t.get());
  engine.SetFileContent("");
  EXPECT_EQ(ErrorOf([&] { engine.PopulaDataSet(); }), "Arquivo Tx2 não atribuído.");
}

// A character XML cannot hold in a field line is refused, naming the line and
// the field, instead of reaching the tree (where the writer cut the value at
// a NUL and reported success).
TEST_F(EnginesTest, Tx2CharactersXmlCannotHoldAreRefusedWithLineAndField) {
  struct Case {
    std::string tx2;
    const char* message;
  };
  const Case cases[] = {
      {std::string("INCLUIR\nINCLUIRRPS\nNumero=1\0 01\n", 30),
       "Caractere não permitido em XML (U+0000) no valor do campo \"Numero\".\rLinha 3"},
      {"INCLUIR\nNumeroLote=a\x01z\n", "Caractere não permitido em XML (U+0001) no valor do campo \"NumeroLote\".\rLinha 2"},
      {"INCLUIR\n\nNumeroLote=a\x0cz\n", "Caractere não permitido em XML (U+000C) no valor do campo \"NumeroLote\".\rLinha 3"},
      {"INCLUIR\nNumeroLote=\xEF\xBF\xBF\n", "Caractere não permitido em XML (U+FFFF) no valor do campo \"NumeroLote\".\rLinha 2"},
      {"INCLUIR\nNumeroLote=S\xE3o\n", "Caractere não permitido em XML (o byte 0xE3) no valor do campo \"NumeroLote\".\rLinha 2"},
      {std::string("INCLUIR\nNumero\0Lote=1\n", 22), "Caractere não permitido em XML (U+0000) no nome do campo.\rLinha 2"},
  };
  for (const Case& c : cases) {
    auto t = Tree();
    EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2Content(c.tx2); }), c.message) << c.tx2;
  }
  // Tabs stay, as XML holds them.
  auto t = Tree();
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=a\tb\nSALVAR\n");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=a\tb"));
}

// A TX2 file is UTF-8 (with or without its mark) or plain Windows-1252 text;
// a UTF-8 file with a stray Windows-1252 byte is an error naming the line and
// the byte, instead of being read whole as Windows-1252.
TEST_F(EnginesTest, Tx2FilesOfMixedEncodingAreRefusedWithLineAndByte) {
  const std::string utf8 = "INCLUIR\nNumeroLote=Manuten\xC3\xA7\xC3\xA3o\nSALVAR\n";
  const std::string ansi = "INCLUIR\nNumeroLote=Manuten\xE7\xE3o\nSALVAR\n";
  const std::string mixed = "INCLUIR\nNumeroLote=Manuten\xC3\xA7\xC3\xA3o\n\nNumeroLote=Servi\xE7o\nSALVAR\n";
  for (const std::string& text : {utf8, "\xEF\xBB\xBF" + utf8, ansi}) {
    auto t = Tree();
    t->LoadFromTx2(Write("lote.tx2", text));
    EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=Manuten\xC3\xA7\xC3\xA3o")) << text;
  }
  auto t = Tree();
  const std::string file = Write("misto.tx2", mixed);
  EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2(file); }),
            "Arquivo Tx2 " + file +
                ": Texto com codificação mista: o byte 0xE7 da linha 4 não é UTF-8, mas o restante do texto é "
                "UTF-8. Corrija o arquivo ou informe a codificação (UTF-8 ou Windows-1252).");
  EXPECT_TRUE(Records(*t).empty());
}

}  // namespace
}  // namespace kvo::test
