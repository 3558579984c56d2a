// Filters: the condition language, its errors, and the filter callback.
#include <gtest/gtest.h>

#include <functional>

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
    // An empty text is stored as null, so record 2 has no Valor, 3 no Data and 4 no Nome. The null
    // cases in the tests depend on these gaps.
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
  // Joins the codes of the visible records in the dataset's current order, such as "1,3,10". It
  // moves the cursor and leaves it past the last record.
  std::string Codes() {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) out += (out.empty() ? "" : ",") + ds.FieldByName("Codigo")->AsString();
    return out;
  }
};

TEST_F(FilterFixture, ConditionsSelectRecords) {
  struct Case { const char* filter; TFilterOptions options; const char* codes; };
  // A trailing * matches by prefix unless foNoPartialCompare is set. Numbers in a condition use a
  // point, while field texts use a comma. Dates compare as dates: '31/12/2023' comes before
  // '01/01/2024' although its text sorts after it, so records 1 and 10 pass the range.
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
  // With the filter off all five records count again: filtering hides records and removes none.
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(FilterFixture, TextsThatDoNotParseAreErrorsNamingTheTextAndChangeNothing) {
  // A working filter is set first, so that the checks after each refused text can tell a kept
  // filter from one that was cleared.
  ds.SetFilter("Codigo > 1");
  ds.SetFiltered(true);
  // Besides broken syntax, the list has a field the table lacks (Cnpj) and a value that does not
  // fit its field: 'x' is no integer, while '10' in quotes is accepted for Codigo above.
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

TEST_F(FilterFixture, FreeingAFilteredOrIndexedFieldDropsWhatNamedIt) {
  ds.SetFilter("Valor > 8");
  ds.SetFiltered(true);
  ds.SetIndexFieldNames("Valor");
  EXPECT_EQ(Codes(), "1,3,10");
  // Deleting the field removes both the condition and the ordering built on it. The index text
  // stays readable, but all five records return in the order they were added.
  delete ds.FieldByName("Valor");
  EXPECT_EQ(ds.IndexFieldNames(), "Valor");
  EXPECT_EQ(Codes(), "1,2,3,4,10");
}

TEST_F(FilterFixture, CallbackCombinesWithTheText) {
  std::vector<std::string> seen;
  ds.SetFilter("Codigo < 10");
  // The text condition is tested first and the callback sees only what passes it, so "O'Neil" with
  // code 10 is never logged. During the call the fields read the record under test, not the one at
  // the cursor.
  ds.SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    EXPECT_EQ(d->State(), dsFilter);
    seen.push_back(d->FieldByName("Nome")->AsString());
    accept = d->FieldByName("Codigo")->AsInteger() % 2 == 1;
  });
  ds.SetFiltered(true);
  EXPECT_EQ(Codes(), "1,3");
  // Each name appears once although Codes has walked the records since: walking does not call the
  // callback again. The last entry is the null Nome of record 4.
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

namespace {

// Random token soups: every text either filters or is refused with
// EDatabaseError; nothing else escapes and nothing crashes.
TEST_F(FilterFixture, RandomTextsFilterOrFailCleanly) {
  const char* vocabulary[] = {"Codigo", "Nome", "Valor", "Data", "[Nome]", "=", "<>", "<", ">=", "AND",
                              "or", "NOT", "IS", "NULL", "(", ")", "'a'", "'C*'", "\"x\"", "10", "-1.5",
                              "TRUE", "'01/01/2024'", "'", "[", "#", "1e3", "Cnpj", "''''"};
  const std::size_t n = sizeof(vocabulary) / sizeof(vocabulary[0]);
  uint32_t seed = 7;
  // A linear congruential generator whose arithmetic wraps at 32 bits. The result comes from the
  // upper bits, because the low ones repeat after short cycles, and lies between 0 and 32767.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    int tokens = 1 + static_cast<int>(next() % 9);
    for (int t = 0; t < tokens; ++t) text += std::string(t ? " " : "") + vocabulary[next() % n];
    try {
      // Filtering is turned off first and comes back on only if SetFilter accepts the text. An
      // exception of another type would leave the loop and fail the test.
      ds.SetFiltered(false);
      ds.SetFilter(text);
      ds.SetFiltered(true);
      EXPECT_LE(ds.RecordCount(), 5);
    } catch (const EDatabaseError&) {
    }
  }
}

// Generated well-formed conditions always parse, and the counts obey the
// laws of two-valued logic: e and NOT e split the table, OR and AND add up.
TEST_F(FilterFixture, GeneratedConditionsObeyTheLogicLaws) {
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
  // A std::function, because the lambda calls itself and needs a named type for that. Each level
  // lowers depth, and a simple comparison ends the branch at depth 0 or, by chance, earlier, so
  // nesting stops after three levels.
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    if (depth == 0 || next() % 3 == 0) {
      switch (next() % 4) {
        case 0: return "Codigo " + std::string(ops[next() % 6]) + " " + std::to_string(next() % 12);
        case 1: return "Valor " + std::string(ops[next() % 6]) + " " + std::to_string(next() % 40) + ".5";
        case 2: return "Nome " + std::string(ops[next() % 6]) + (next() % 2 ? " 'C*'" : " 'bruno'");
        default: return std::string(next() % 2 ? "Valor" : "Nome") + (next() % 2 ? " IS NULL" : " IS NOT NULL");
      }
    }
    // Both sides are generated before the operator is drawn. NOT uses only the first and drops the
    // other.
    std::string a = gen(depth - 1), b = gen(depth - 1);
    switch (next() % 3) {
      case 0: return "(" + a + ") AND (" + b + ")";
      case 1: return "(" + a + ") OR (" + b + ")";
      default: return "NOT (" + a + ")";
    }
  };
  // Each call replaces the filter, so a count has to be kept in a variable before the next text is
  // tried. It relies on filtering being on; otherwise every count would be 5.
  auto count = [&](const std::string& text) {
    ds.SetFilter(text);
    return ds.RecordCount();
  };
  ds.SetFiltered(true);
  for (int i = 0; i < 300; ++i) {
    std::string a = gen(3), b = gen(3);
    int ca = count(a), cb = count(b);
    // This holds because a comparison with null is false, not unknown. "Valor > 20.5" selects 3
    // and 10, and its negation selects 1, 2 and 4, including the null Valor of record 2: 2 + 3 =
    // 5.
    EXPECT_EQ(ca + count("NOT (" + a + ")"), 5) << a;
    // Records matching both sides are counted twice in ca + cb, so the AND count is taken off
    // once.
    EXPECT_EQ(count("(" + a + ") OR (" + b + ")"), ca + cb - count("(" + a + ") AND (" + b + ")")) << a << " / " << b;
  }
}

}  // namespace
