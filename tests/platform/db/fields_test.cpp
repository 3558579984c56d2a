// Fields: conversions, truncation, rules and events of the field classes.
#include <gtest/gtest.h>

#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"

namespace {

using namespace db;

// A table with one field of each family.
struct FieldsFixture : ::testing::Test {
  TClientDataSet ds;
  // Append leaves the dataset inserting, so a test can write to fields at once. Without it the
  // writes would fail the way WritingOutsideEditingIsAStateError shows. The name "Notas" is set
  // because it prefixes the state and read-only messages compared below.
  void SetUp() override {
    ds.SetName("Notas");
    ds.FieldDefs().Add("Nome", ftString, 5);
    ds.FieldDefs().Add("Numero", ftInteger);
    ds.FieldDefs().Add("Pequeno", ftSmallint);
    ds.FieldDefs().Add("Valor", ftFloat);
    ds.FieldDefs().Add("Preco", ftBCD);
    ds.FieldDefs().Add("Data", ftDate);
    ds.FieldDefs().Add("Ativo", ftBoolean);
    ds.FieldDefs().Add("Texto", ftMemo);
    ds.CreateDataSet();
    ds.Append();
  }
  TField* F(const char* n) { return ds.FieldByName(n); }
};

TEST_F(FieldsFixture, StringFieldCutsAtCharacterBoundaryAndStoresEmptyAsNull) {
  // The size of 5 counts characters, not bytes: "çãoéü" is five characters but nine bytes in
  // UTF-8. A cut by bytes would drop letters or split one of them.
  F("Nome")->SetAsString("çãoéüxyz");
  EXPECT_EQ(F("Nome")->AsString(), "çãoéü");
  F("Nome")->SetAsString("");
  EXPECT_TRUE(F("Nome")->IsNull());
  // A memo keeps any length.
  std::string longText(3000, 'a');
  F("Texto")->SetAsString(longText);
  EXPECT_EQ(F("Texto")->AsString(), longText);
}

TEST_F(FieldsFixture, TextConvertsByFieldType) {
  struct Case { const char* field; const char* text; const char* back; };
  // The rows run in order on one record, each writing over what the field held. Spaces around a
  // number are dropped, the decimal mark is a comma, and ftBCD keeps four decimals, so "10,12345"
  // reads back as "10,1234". The last row empties the Numero that the first one set to 42, and a
  // null number reads as an empty text.
  const Case cases[] = {
      {"Numero", " 42 ", "42"},      {"Pequeno", "-7", "-7"},    {"Valor", "1,5", "1,5"},
      {"Preco", "10,12345", "10,1234"}, {"Data", "25/12/2024", "25/12/2024"},
      {"Ativo", "t", "True"},        {"Ativo", "FALSE", "False"}, {"Numero", "", ""},
  };
  for (const Case& c : cases) {
    F(c.field)->SetAsString(c.text);
    EXPECT_EQ(F(c.field)->AsString(), c.back) << c.field << " <- " << c.text;
  }
  F("Numero")->SetAsString("12");
  EXPECT_EQ(F("Numero")->AsInteger(), 12);
  EXPECT_DOUBLE_EQ(F("Numero")->AsFloat(), 12.0);
  F("Data")->SetAsString("01/01/2000");
  EXPECT_DOUBLE_EQ(F("Data")->AsDateTime(), rtl::EncodeDate(2000, 1, 1));
}

TEST_F(FieldsFixture, ValuesThatDoNotConvertNameTheFieldAndChangeNothing) {
  struct Case { const char* field; const char* text; const char* message; };
  // "40000" is a valid integer but lies outside -32768 to 32767, so its message gives the range
  // and shows the number without quotes. The other rows fail earlier, while the text is being
  // read.
  const Case cases[] = {
      {"Numero", "abc", "'abc' não é um valor inteiro válido para o campo 'Numero'"},
      {"Valor", "1x", "'1x' não é um valor de ponto flutuante válido para o campo 'Valor'"},
      {"Data", "32/13/2024", "'32/13/2024' não é uma data válida para o campo 'Data'"},
      {"Ativo", "talvez", "'talvez' não é um valor lógico válido para o campo 'Ativo'"},
      {"Pequeno", "40000",
       "40000 não é um valor válido para o campo 'Pequeno'. O intervalo permitido é de -32768 a 32767"},
  };
  for (const Case& c : cases) {
    // Clearing first gives a known starting value, so the IsNull check after the catch shows that
    // the refused text stored nothing.
    F(c.field)->Clear();
    try {
      F(c.field)->SetAsString(c.text);
      // Reached only when the assignment did not throw. It makes a silently accepted text a
      // failure.
      ADD_FAILURE() << c.field << " accepted " << c.text;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(F(c.field)->IsNull()) << c.field;
  }
  // Reading a text field as a number names it too.
  F("Nome")->SetAsString("xy");
  try {
    (void)F("Nome")->AsInteger();
    ADD_FAILURE();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'xy' não é um valor inteiro válido para o campo 'Nome'");
  }
  // Numero is still null from the loop above, yet asking an integer field for a boolean throws.
  // The error is expected as EDatabaseError, unlike the EConvertError of the conversions.
  EXPECT_THROW((void)F("Numero")->AsBoolean(), EDatabaseError);
}

TEST_F(FieldsFixture, VariantValueFollowsTheStoredKind) {
  EXPECT_TRUE(F("Numero")->Value().IsNull());
  F("Numero")->SetValue(rtl::Variant(int32_t(5)));
  EXPECT_EQ(F("Numero")->Value().VarType(), rtl::varInteger);
  // The text is converted to the field's own kind before it is stored, so a string goes in and a
  // currency comes out. The raw value counts ten-thousandths: 2,5 becomes 25000.
  F("Preco")->SetValue(rtl::Variant("2,5"));
  EXPECT_EQ(F("Preco")->Value().VarType(), rtl::varCurrency);
  EXPECT_EQ(F("Preco")->AsCurrency(), rtl::Currency::FromRaw(25000));
  F("Data")->SetValue(rtl::Variant::FromDate(rtl::EncodeDate(2020, 2, 29)));
  EXPECT_EQ(F("Data")->Value().VarType(), rtl::varDate);
  F("Numero")->SetValue(rtl::Variant::Null());
  EXPECT_TRUE(F("Numero")->IsNull());
}

TEST_F(FieldsFixture, ValidationSeesTheNewValueAndCanRefuseIt) {
  std::vector<std::string> log;
  TField* nome = F("Nome");
  // The handler reads the proposed value through the field itself, before it is final. An
  // exception thrown here goes on to the caller of SetAsString and the field returns to its
  // earlier value, "sim".
  nome->OnValidate = [&](TField* f) {
    log.push_back("validate " + f->AsString());
    if (f->AsString() == "nao") throw rtl::Exception("recusado");
  };
  nome->OnChange = [&](TField* f) { log.push_back("change " + f->AsString()); };
  nome->SetAsString("sim");
  EXPECT_THROW(nome->SetAsString("nao"), rtl::Exception);
  EXPECT_EQ(nome->AsString(), "sim");
  // There is no "change nao": OnChange runs after validation has passed, so a refused value never
  // reaches it.
  EXPECT_EQ(log, (std::vector<std::string>{"validate sim", "change sim", "validate nao"}));
}

TEST_F(FieldsFixture, TextEventsAndReadOnly) {
  TField* nome = F("Nome");
  // The handler stores through SetAsString, which does not come back to OnSetText. That is why
  // "ab" is wrapped once, as "<ab>", and the handler does not call itself without end.
  nome->OnSetText = [](TField* f, const std::string& t) { f->SetAsString("<" + t + ">"); };
  // The display flag tells the two readers apart: Text passes false and gets the stored value,
  // DisplayText passes true and gets "D".
  nome->OnGetText = [](TField* f, std::string& t, bool display) { t = display ? "D" : f->AsString(); };
  nome->SetText("ab");
  EXPECT_EQ(nome->AsString(), "<ab>");
  EXPECT_EQ(nome->Text(), "<ab>");
  EXPECT_EQ(nome->DisplayText(), "D");
  // The dataset is still inserting, so the error can only come from the read-only flag and not
  // from the state.
  F("Numero")->SetReadOnly(true);
  try {
    F("Numero")->SetAsInteger(1);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Notas: O campo 'Numero' não pode ser modificado");
  }
}

TEST_F(FieldsFixture, WritingOutsideEditingIsAStateError) {
  // Post ends the insertion begun in SetUp, and from then on a write needs a new Edit or Append.
  ds.Post();
  try {
    F("Nome")->SetAsString("x");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Notas: Dataset não está em modo de edição ou inserção");
  }
}

TEST(FieldStructure, SizeIsFixedWhileOpenAndPropertiesHaveDefaults) {
  TClientDataSet ds;
  auto* f = new TStringField(&ds);
  f->SetFieldName("Codigo");
  f->SetDataSet(&ds);
  EXPECT_EQ(f->Size(), 20);
  EXPECT_EQ(f->DisplayLabel(), "Codigo");
  EXPECT_TRUE(f->Visible());
  f->SetSize(3);
  // No field definitions were added, so CreateDataSet derives them from the field made by hand.
  // The size must be set before this call: the definition takes the 3, and the size stays locked
  // until Close.
  ds.CreateDataSet();
  EXPECT_THROW(f->SetSize(10), EDatabaseError);
  EXPECT_EQ(ds.FieldDefs().Items(0).Size, 3);
  // FieldNo counts from 1 and Index from 0, so the only field has 1 and 0.
  EXPECT_EQ(f->FieldNo(), 1);
  EXPECT_EQ(f->Index(), 0);
  ds.Close();
  f->SetSize(10);
  EXPECT_EQ(f->Size(), 10);
}

}  // namespace

// Field names are found ignoring the case of ASCII letters, whatever their
// length (the lookup folds and hashes names eight bytes at a time), and only
// ASCII letters fold.
TEST(FieldStructure, NamesAreFoundIgnoringAsciiCaseAtEveryLength) {
  TClientDataSet ds;
  // The lengths lie on both sides of the eight-byte step: 1, 2, 7, 8, 11, 14 and 16 bytes among
  // them. The signs in the last name sit next to the letters in ASCII. A fold that merely set the
  // 0x20 bit would turn "@" into "`" and "[" into "{".
  const std::vector<std::string> names = {"A",          "xY",        "Numero7",         "Valor_8x",  "ValorServic",
                                          "AliquotaIss", "Prestador.Cnpj", "CodigoMunicipioX", "Ação", "Z[@`{"};
  for (const std::string& n : names) ds.FieldDefs().Add(n, ftString, 10);
  ds.CreateDataSet();
  auto flip = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  for (const std::string& n : names) {
    TField* f = ds.FindField(n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(ds.FindField(flip(n)), f) << flip(n);
    // For "Ação" this also relies on UpperCase leaving "ç" and "ã" alone, since the fully
    // capitalised "AÇÃO" is not found below.
    EXPECT_EQ(ds.FindField(rtl::UpperCase(n)), f) << n;
  }
  // "ç" and "Ç" are different bytes: no ASCII folding applies to them
  EXPECT_EQ(ds.FindField("AÇÃO"), nullptr);
  EXPECT_EQ(ds.FindField("aÇãO"), nullptr);
  EXPECT_EQ(ds.FindField("AçãO"), ds.FindField("Ação"));
  // A name must match over its whole length: "Numero" is only the start of "Numero7".
  EXPECT_EQ(ds.FindField("Numero"), nullptr);
  EXPECT_EQ(ds.FindField(""), nullptr);
}
