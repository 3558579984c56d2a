// Filters: the condition language, its errors, and the filter callback.
#include <gtest/gtest.h>

#include "platform/db/DBClient.h"

namespace {

using namespace db;

struct FilterFixture : ::testing::Test {
  TClientDataSet ds;
  void SetUp() override {
    ds.SetName("Servicos");
    ds.FieldDefs().Add("Codigo", ftInteger);
    ds.FieldDefs().Add("Nome", ftString, 20);
    ds.FieldDefs().Add("Valor", ftFloat);
    ds.FieldDefs().Add("Data", ftDate);
    ds.CreateDataSet();
    struct Row { int codigo; const char* nome; const char* valor; const char* data; };
    const Row rows[] = {{1, "Ana", "10,5", "01/01/2024"}, {2, "bruno", "", "15/06/2024"},
                        {3, "Carla", "30", ""},           {4, "", "7", "31/12/2023"},
                        {10, "O'Neil", "100", "01/01/2024"}};
    for (const Row& r : rows) {
      ds.Append();
      ds.FieldByName("Codigo")->SetAsInteger(r.codigo);
      ds.FieldByName("Nome")->SetAsString(r.nome);
      ds.FieldByName("Valor")->SetAsString(r.valor);
      ds.FieldByName("Data")->SetAsString(r.data);
      ds.Post();
    }
  }
  std::string Codes() {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) out += (out.empty() ? "" : ",") + ds.FieldByName("Codigo")->AsString();
    return out;
  }
};

TEST_F(FilterFixture, ConditionsSelectRecords) {
  struct Case { const char* filter; TFilterOptions options; const char* codes; };
  const Case cases[] = {
      {"Codigo = 3", 0, "3"},
      {"Codigo <> 3", 0, "1,2,4,10"},
      {"Codigo >= 2 AND Codigo < 10", 0, "2,3,4"},
      {"Codigo = 1 OR Codigo = 4", 0, "1,4"},
      {"NOT (Codigo = 1 OR Codigo = 4)", 0, "2,3,10"},
      {"(Codigo > 1) and not (Valor > 20)", 0, "2,4"},  // a null Valor compares false
      {"Valor IS NULL", 0, "2"},
      {"Nome is not null AND Valor > 8", 0, "1,3,10"},
      {"Nome = 'ana'", 0, ""},
      {"Nome = 'ana'", foCaseInsensitive, "1"},
      {"Nome = 'C*'", 0, "3"},
      {"Nome = 'C*'", foNoPartialCompare, ""},
      {"Nome = 'O''Neil'", 0, "10"},
      {"[Nome] = \"bruno\"", 0, "2"},
      {"Valor < 10.5", 0, "4"},
      {"Valor <= 10.5", 0, "1,4"},
      {"Data = '01/01/2024'", 0, "1,10"},
      {"Data > '31/12/2023' AND Data < '01/06/2024'", 0, "1,10"},
      {"Codigo = '10'", 0, "10"},
  };
  for (const Case& c : cases) {
    ds.SetFilterOptions(c.options);
    ds.SetFilter(c.filter);
    ds.SetFiltered(true);
    EXPECT_EQ(Codes(), c.codes) << c.filter;
    ds.SetFiltered(false);
  }
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(FilterFixture, TextsThatDoNotParseAreErrorsNamingTheTextAndChangeNothing) {
  ds.SetFilter("Codigo > 1");
  ds.SetFiltered(true);
  const char* bad[] = {"Codigo >", "Codigo = 1 AND", "(Codigo = 1", "Codigo 1", "Nome = 'aberto",
                       "Cnpj = 1", "Codigo = 'x'", "Codigo = 1 )", "Codigo # 2"};
  for (const char* text : bad) {
    try {
      ds.SetFilter(text);
      ADD_FAILURE() << text;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(e.Message().find(std::string("\"") + text + "\""), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ds.Filter(), "Codigo > 1");
    EXPECT_EQ(Codes(), "2,3,4,10");
  }
}

TEST_F(FilterFixture, CallbackCombinesWithTheText) {
  std::vector<std::string> seen;
  ds.SetFilter("Codigo < 10");
  ds.SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    EXPECT_EQ(d->State(), dsFilter);
    seen.push_back(d->FieldByName("Nome")->AsString());
    accept = d->FieldByName("Codigo")->AsInteger() % 2 == 1;
  });
  ds.SetFiltered(true);
  EXPECT_EQ(Codes(), "1,3");
  EXPECT_EQ(seen, (std::vector<std::string>{"Ana", "bruno", "Carla", ""}));
  ds.Append();
  ds.FieldByName("Codigo")->SetAsInteger(5);
  ds.Post();  // a posted record is tested too
  ds.Append();
  ds.FieldByName("Codigo")->SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(Codes(), "1,3,5");
  EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace
