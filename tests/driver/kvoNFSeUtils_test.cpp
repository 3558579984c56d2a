// The city table, the provider lookup and the folder and mapping-file
// resolution on temporary folder trees.
#include "driver/kvoNFSeUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "TempTree.h"
#include "driver/kvoVarnel.h"

namespace kvo {
namespace {

TEST(CityTable, HoldsTheStoredLinesInOrder) {
  TkvoVarnel driver;
  const rtl::TStringList& table = driver.PadroesCidades();
  // This check is fatal, unlike the ones below, because index 246 is read directly afterwards and
  // needs a table long enough to hold it.
  ASSERT_EQ(table.Count(), 340);
  std::set<std::string> names;
  std::map<std::string, int> perProvider;
  for (int i = 0; i < table.Count(); ++i) {
    names.insert(table.Names(i));
    ++perProvider[table.ValueFromIndex(i)];
  }
  // The 340 lines give 339 names because CAPINZALSC stands at index 3 and again at index 246, and
  // a set counts it once.
  EXPECT_EQ(names.size(), 339u);
  EXPECT_EQ(table.Strings(3), "CAPINZALSC=BETHA");
  EXPECT_EQ(table.Strings(246), "CAPINZALSC=BETHA");
  // Providers keep their stored spelling, so differently written names stay apart.
  EXPECT_EQ(perProvider["BETHA"], 45);  // 44 cities, CAPINZALSC twice
  EXPECT_EQ(perProvider["Betha"], 1);
  EXPECT_EQ(perProvider["GINFES"], 60);
  EXPECT_EQ(perProvider["GOVBR"], 21);
  EXPECT_EQ(perProvider["GovBr"], 1);
  EXPECT_EQ(perProvider["GovBR"], 1);
  EXPECT_EQ(perProvider["WebIss"], 26);
  // The key is the exact provider text, so BETHA and Betha are two of the 58. Asking above for a
  // spelling the table lacks would insert it through operator[] and raise this size.
  EXPECT_EQ(perProvider.size(), 58u);
}

TEST(CityTable, ProviderLookupIgnoresCaseAndKeepsTheStoredSpelling) {
  TkvoVarnel driver;
  // Blanks count in the key: "SAO PAULO" and "CURITIBA " find nothing although SAOPAULO and
  // CURITIBA are in the table. An unknown or empty city gives an empty provider, not an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"curitiba", "CURITIBA"},   {"CONTAGEM", "GovBr"},    {"Rolandia", "GOVBR"},
      {"REGENTEFEIJO", "GovBR"},  {"GAROPABA", "Betha"},    {"capinzalsc", "BETHA"},
      {"SAOPAULO", "SAOPAULO"},   {"JATAIGO", "IssWeb"},    {"PORTONACIONALTO", "WebIss"},
      {"SAO PAULO", ""},          {"", ""},                 {"CURITIBA ", ""},
      {"NARNIA", ""},
  };
  for (const auto& [city, provider] : cases) {
    EXPECT_EQ(driver.ObterProvedor(city), provider) << city;
  }
}

class RegistryTest : public testing::TempTreeTest {};

struct TFolderCase {
  const char* FName;
  const char* FCidade;
  std::vector<std::string> FDirs;  // below raiz/
  const char* FExpected;           // below the tree
};

TEST_F(RegistryTest, ResolverDiretorioPicksCityThenProviderFolder) {
  const std::vector<TFolderCase> cases = {
      {"city folder", "CURITIBA", {"CURITIBA"}, "raiz/CURITIBA/"},
      {"city folder in other case", "curitiba", {"CURITIBA"}, "raiz/CURITIBA/"},
      {"provider folder, not checked", "CANOAS", {}, "raiz/ABACO/"},
      {"provider folder in other case", "CANOAS", {"abaco"}, "raiz/abaco/"},
      {"city beats provider", "CANOAS", {"ABACO", "Canoas"}, "raiz/Canoas/"},
      {"city not in table with own folder", "NARNIA", {"NARNIA"}, "raiz/NARNIA/"},
      {"city not in table without folder", "NARNIA", {}, "raiz/"},
      {"empty city", "", {"ABACO"}, "raiz/"},
      {"GovBr city and GOVBR city share one folder (1)", "CONTAGEM", {"GovBr"}, "raiz/GovBr/"},
      {"GovBr city and GOVBR city share one folder (2)", "ROLANDIA", {"GovBr"}, "raiz/GovBr/"},
      {"parent step never leaves the root", "../fora", {}, "raiz/"},
      {"delimiter never leaves the root", "sub/CURITIBA", {"sub/CURITIBA"}, "raiz/"},
  };
  // The folder really exists beside raiz, so the "../fora" case ends at raiz/ because the name is
  // refused, not because nothing was found. It lies outside raiz and survives the clean-up in the
  // loop.
  Dir("fora");
  for (const TFolderCase& c : cases) {
    SCOPED_TRACE(c.FName);
    // A folder left over from the case before could change which one is chosen, so raiz is rebuilt
    // empty for each case.
    std::filesystem::remove_all(FRoot / "raiz");
    Dir("raiz");
    for (const auto& d : c.FDirs) Dir("raiz/" + d);
    TkvoVarnel driver;
    driver.SetCidade(c.FCidade);
    EXPECT_EQ(driver.ResolverDiretorio(P("raiz")), P(c.FExpected));
    // A root that already ends in a delimiter must give the same text, with no doubled slash
    // before the city or provider folder.
    EXPECT_EQ(driver.ResolverDiretorio(P("raiz") + "/"), P(c.FExpected));
  }
}

TEST_F(RegistryTest, AFolderScopeAnswersRepeatedSearchesFromMemoryUntilItEnds) {
  Dir("raiz");
  const std::string base = D("raiz");
  {
    TkvoEscopoDePastas fora;
    EXPECT_EQ(LocalizarPasta(base, "curitiba"), "");
    // The folder appears after the first miss, so an empty answer from here on can come only from
    // the scope's memory and not from the disk.
    Dir("raiz/CURITIBA");
    {
      TkvoEscopoDePastas dentro;  // a nested scope uses the outer memory
      EXPECT_EQ(LocalizarPasta(base, "curitiba"), "");
    }
    // The end of the nested scope must not clear the outer memory: the miss recorded before the
    // folder existed still answers here.
    EXPECT_EQ(LocalizarPasta(base, "curitiba"), "");
    EXPECT_EQ(LocalizarPasta(base, "CURITIBA"), base + "CURITIBA/");  // another name is searched
  }
  // With no scope alive the disk is searched again. The result carries the folder's spelling on
  // disk, CURITIBA, and not the one asked for.
  EXPECT_EQ(LocalizarPasta(base, "curitiba"), base + "CURITIBA/");
}

TEST_F(RegistryTest, ResolverDiretorioExpandsARelativeRoot) {
  Dir("raiz/CURITIBA");
  TkvoVarnel driver;
  driver.SetCidade("CURITIBA");
  // The relative root is taken from the current directory, cwd below the tree, so "../raiz" leads
  // back up to raiz.
  EXPECT_EQ(driver.ResolverDiretorio("../raiz"), P("raiz/CURITIBA/"));
  // The empty root is the current directory; CURITIBA has no folder there, so
  // its provider folder (also CURITIBA, unchecked) is named.
  EXPECT_EQ(driver.ResolverDiretorio(""), P("cwd/CURITIBA/"));
}

struct TMappingCase {
  const char* FName;
  std::vector<std::string> FFiles;  // below the tree; "cwd/" is the current directory
  const char* FCidade;
  const char* FProvedor;
  const char* FExpected;  // below the tree
};

// The search goes through the current directory, the city folder, the provider folder and the
// root. Within one folder the Custom file wins, but a Custom file further along does not beat a
// plain one found earlier. A folder that exists without the mapping file is passed over, and a
// Custom file is found even with no plain file beside it.
TEST_F(RegistryTest, LocalizarArquivoSearchesInOrderPreferringCustom) {
  const std::vector<TMappingCase> cases = {
      {"current directory first", {"cwd/Mapping.txt", "raiz/CURITIBA/Mapping.txt"}, "CURITIBA", "CURITIBA",
       "cwd/Mapping.txt"},
      {"custom in current directory", {"cwd/Mapping.txt", "cwd/MappingCustom.txt"}, "X", "Y",
       "cwd/MappingCustom.txt"},
      {"city folder", {"raiz/CURITIBA/Mapping.txt", "raiz/PROV/Mapping.txt"}, "CURITIBA", "PROV",
       "raiz/CURITIBA/Mapping.txt"},
      {"custom beside it", {"raiz/CURITIBA/Mapping.txt", "raiz/CURITIBA/MappingCustom.txt"}, "CURITIBA", "PROV",
       "raiz/CURITIBA/MappingCustom.txt"},
      {"city folder without the file", {"raiz/CURITIBA/schema.xsd", "raiz/PROV/Mapping.txt"}, "CURITIBA", "PROV",
       "raiz/PROV/Mapping.txt"},
      {"custom in the provider folder beats the root",
       {"raiz/PROV/MappingCustom.txt", "raiz/Mapping.txt"}, "CURITIBA", "PROV", "raiz/PROV/MappingCustom.txt"},
      {"root", {"raiz/Mapping.txt"}, "CURITIBA", "PROV", "raiz/Mapping.txt"},
      {"names in other case", {"raiz/curitiba/MAPPING.TXT"}, "CURITIBA", "PROV", "raiz/curitiba/MAPPING.TXT"},
      {"custom in other case", {"raiz/curitiba/Mapping.txt", "raiz/curitiba/mappingcustom.txt"}, "CURITIBA", "PROV",
       "raiz/curitiba/mappingcustom.txt"},
      {"exact name beats other case", {"raiz/PROV/mapping.txt", "raiz/PROV/Mapping.txt"}, "X", "PROV",
       "raiz/PROV/Mapping.txt"},
      {"empty city and provider: the root", {"raiz/Mapping.txt"}, "", "", "raiz/Mapping.txt"},
      {"city key never leaves the root", {"fora/Mapping.txt", "raiz/Mapping.txt"}, "../fora", "", "raiz/Mapping.txt"},
  };
  for (const TMappingCase& c : cases) {
    SCOPED_TRACE(c.FName);
    std::filesystem::remove_all(FRoot / "raiz");
    std::filesystem::remove_all(FRoot / "fora");
    // The current directory is emptied entry by entry and kept, since the process is working in
    // it. A Mapping.txt left there would win the search in the cases that follow.
    for (const auto& f : std::filesystem::directory_iterator(FRoot / "cwd")) std::filesystem::remove_all(f.path());
    Dir("raiz");
    for (const auto& f : c.FFiles) File(f);
    EXPECT_EQ(LocalizarArquivo(P("raiz"), c.FCidade, c.FProvedor, "Mapping.txt"), P(c.FExpected));
  }
}

TEST_F(RegistryTest, LocalizarArquivoEdgeCases) {
  Dir("raiz");
  // A blank name searches nothing.
  EXPECT_EQ(LocalizarArquivo(P("raiz"), "CURITIBA", "CURITIBA", " \t"), "");
  // An absolute name is used where it points.
  File("outro/Meu.txt");
  EXPECT_EQ(LocalizarArquivo(P("raiz"), "CURITIBA", "CURITIBA", P("outro/Meu.txt")), P("outro/Meu.txt"));
  // Found nowhere: the message names the bare file name, and it is logged.
  try {
    LocalizarArquivo(P("raiz"), "CURITIBA", "CURITIBA", "MappingConverter.txt");
    ADD_FAILURE() << "nothing raised";
  } catch (const EkvoNFSeFileNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Arquivo não encontrado: \"MappingConverter.txt\"");
  }
  // The count covers the whole test: the blank name and the absolute path above wrote nothing to
  // the log, and the failed search wrote one line.
  EXPECT_EQ(LogLineCount(), 1);
}

TEST_F(RegistryTest, ObterArquivoCustomReplacesTheExtension) {
  File("d/Mapping.txt");
  // The Custom name is returned only if that file exists. Otherwise the given path comes back as
  // it is, even when, as with d/Mapa below, no such file exists.
  EXPECT_EQ(ObterArquivoCustom(P("d/Mapping.txt")), P("d/Mapping.txt"));
  File("d/MappingCustom.txt");
  EXPECT_EQ(ObterArquivoCustom(P("d/Mapping.txt")), P("d/MappingCustom.txt"));
  // Without an extension "Custom" is appended.
  EXPECT_EQ(ObterArquivoCustom(P("d/Mapa")), P("d/Mapa"));
  File("d/MapaCustom");
  EXPECT_EQ(ObterArquivoCustom(P("d/Mapa")), P("d/MapaCustom"));
  // A folder of the custom name is not a file.
  Dir("d/OutroCustom.txt");
  EXPECT_EQ(ObterArquivoCustom(P("d/Outro.txt")), P("d/Outro.txt"));
}

TEST(RegistryNames, SafeEntryNames) {
  // Two dots inside a longer name are accepted, as in "x..y.txt". Only a name that is nothing but
  // "." or ".." is refused, along with names holding a slash, a backslash or a drive colon.
  for (const char* ok : {"CURITIBA", "Mapping.txt", "a b", "x..y.txt"}) EXPECT_TRUE(NomeDeEntradaSeguro(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "/abs"}) EXPECT_FALSE(NomeDeEntradaSeguro(bad)) << bad;
  // The explicit length of 3 keeps the zero byte inside the view. Built from the literal alone,
  // the view would end at that byte and the test would check the acceptable name "a".
  EXPECT_FALSE(NomeDeEntradaSeguro(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace kvo
