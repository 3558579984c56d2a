/*
 * Checks how mapping files in INI form become a table of Section, Name and Value rows, and how
 * lookups read it: from an XPath back to a field name, from an XPath to its mandatory flag, and
 * from a section to its lines. The tests write their bytes to a temporary file, load it by path
 * and compare the table or the answers with expected values. Parsed files are kept in a cache
 * shared by the whole process, so the tests that watch or stress it empty it first.
 */
#include "xsd/kvoNFSeXsdUtilsMapping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/DB.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"

using kvo::TkvoMappingFile;
using Records = std::vector<std::tuple<std::string, std::string, std::string>>;

namespace {

// A path in the temporary folder that no other test process uses at the same
// time: CTest runs the tests of this file in parallel processes.
std::string UniquePath(const std::string& aName) {
  // There is no current test info outside a running test, hence the fallback word. Within one test
  // the path differs only by aName, so two files alive together need different names or the second
  // overwrites the first.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(::testing::TempDir()) + (info ? info->name() : "none") + "_" +
         std::to_string(::getpid()) + "_" + aName;
}

// A mapping file with the given bytes in the test's temporary folder.
class MappingFile {
 public:
  explicit MappingFile(const std::string& aBytes, const std::string& aName = "mapping_test.txt")
      : FPath(UniquePath(aName)) {
    // Binary mode keeps CR LF pairs and non-ASCII bytes exactly as given. The stream closes when
    // the constructor ends, so the bytes are written before a caller can load the path.
    std::ofstream out(FPath, std::ios::binary);
    out << aBytes;
  }
  ~MappingFile() { std::remove(FPath.c_str()); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Lines joined with CR LF, as the files are written on Windows.
std::string CrLf(std::initializer_list<const char*> aLines) {
  std::string r;
  for (const char* l : aLines) r += std::string(l) + "\r\n";
  return r;
}

Records TableOf(const TkvoMappingFile& aMapping) {
  Records r;
  // Dataset hands out a modifiable table even from a const mapping, and the walk moves its cursor.
  // Starting with First makes repeated calls give the same rows; afterwards the cursor stands at
  // the end.
  kvo::TkvoDataSet& t = aMapping.Dataset();
  for (t.First(); !t.Eof(); t.Next())
    r.emplace_back(t.FieldByName("Section")->AsString(), t.FieldByName("Name")->AsString(), t.FieldByName("Value")->AsString());
  return r;
}

// The sample packs in the cases the tests rely on: comment and blank lines, a key padded with
// spaces, two keys with one XPath, and four spellings of a flag.
const std::string kSample = CrLf({
    ";*****************************************************************",
    ";        ARQUIVO DE MAPEAMENTO",
    "",
    "[XML]",
    "XSDElementName=EnviarLoteRpsEnvio",
    "XSDFile=servico_enviar_lote_rps_envio.xsd",
    "  UseNamespacePrefixes = 0  ",
    "",
    "; comandos dos datasets",
    "[comandos]",
    "EnviarLoteRpsEnvio.Insert=INCLUIR",
    "Rps.Insert=INCLUIRRPS",
    "Rps.Post=SALVARRPS",
    "[EnviarLoteRpsEnvio]",
    "NumeroLote=EnviarLoteRpsEnvio/LoteRps/NumeroLote",
    "Numero=EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfRps/IdentificacaoRps/Numero",
    "NumeroRps=EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfRps/IdentificacaoRps/Numero",
    "[OBRIGATORIEDADE]",
    "EnviarLoteRpsEnvio/LoteRps/NumeroLote=TRUE",
    "EnviarLoteRpsEnvio/LoteRps/Cnpj=1",
    "EnviarLoteRpsEnvio/LoteRps/Versao=true",
    "EnviarLoteRpsEnvio/LoteRps/Outro=false",
});

}  // namespace

TEST(TkvoMappingFile, LoadsEveryEntryInFileOrder) {
  MappingFile file(kSample);
  TkvoMappingFile mapping;
  EXPECT_TRUE(mapping.IsEmpty());
  mapping.LoadMapping(file.Path());
  EXPECT_FALSE(mapping.IsEmpty());
  // Comments, blank lines and section headers give no rows. The padding around
  // UseNamespacePrefixes and its 0 is trimmed, while flag values such as TRUE keep their spelling.
  const Records expected = {
      {"XML", "XSDElementName", "EnviarLoteRpsEnvio"},
      {"XML", "XSDFile", "servico_enviar_lote_rps_envio.xsd"},
      {"XML", "UseNamespacePrefixes", "0"},
      {"comandos", "EnviarLoteRpsEnvio.Insert", "INCLUIR"},
      {"comandos", "Rps.Insert", "INCLUIRRPS"},
      {"comandos", "Rps.Post", "SALVARRPS"},
      {"EnviarLoteRpsEnvio", "NumeroLote", "EnviarLoteRpsEnvio/LoteRps/NumeroLote"},
      {"EnviarLoteRpsEnvio", "Numero", "EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfRps/IdentificacaoRps/Numero"},
      {"EnviarLoteRpsEnvio", "NumeroRps", "EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfRps/IdentificacaoRps/Numero"},
      {"OBRIGATORIEDADE", "EnviarLoteRpsEnvio/LoteRps/NumeroLote", "TRUE"},
      {"OBRIGATORIEDADE", "EnviarLoteRpsEnvio/LoteRps/Cnpj", "1"},
      {"OBRIGATORIEDADE", "EnviarLoteRpsEnvio/LoteRps/Versao", "true"},
      {"OBRIGATORIEDADE", "EnviarLoteRpsEnvio/LoteRps/Outro", "false"},
  };
  EXPECT_EQ(TableOf(mapping), expected);
  // Loading again replaces the table.
  MappingFile other(CrLf({"[A]", "k=v"}), "mapping_other.txt");
  mapping.LoadMapping(other.Path());
  EXPECT_EQ(TableOf(mapping), (Records{{"A", "k", "v"}}));
}

TEST(TkvoMappingFile, LookupsCompareExactly) {
  MappingFile file(kSample);
  TkvoMappingFile mapping;
  mapping.LoadMapping(file.Path());
  const std::string numero = "EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfRps/IdentificacaoRps/Numero";
  // Section and XPath must both match in case, and a miss gives an empty string.
  struct Find {
    const char* Section;
    std::string XPath;
    const char* Name;
  } finds[] = {
      {"EnviarLoteRpsEnvio", "EnviarLoteRpsEnvio/LoteRps/NumeroLote", "NumeroLote"},
      {"EnviarLoteRpsEnvio", numero, "Numero"},  // two keys with one XPath: the first
      {"enviarloterpsenvio", "EnviarLoteRpsEnvio/LoteRps/NumeroLote", ""},
      {"EnviarLoteRpsEnvio", "enviarloterpsenvio/loterps/numerolote", ""},
      {"XML", "EnviarLoteRpsEnvio/LoteRps/NumeroLote", ""},
      {"Missing", "x", ""},
  };
  for (const Find& f : finds) EXPECT_EQ(mapping.FindFieldNameByXpath(f.Section, f.XPath), f.Name) << f.Section << " " << f.XPath;

  // Only the flag's value ignores case, so TRUE and true both count; the path must match exactly,
  // and an absent path is not mandatory.
  struct Mandatory {
    const char* XPath;
    bool Expected;
  } mandatory[] = {
      {"EnviarLoteRpsEnvio/LoteRps/NumeroLote", true},  // TRUE
      {"EnviarLoteRpsEnvio/LoteRps/Versao", true},
      {"EnviarLoteRpsEnvio/LoteRps/Cnpj", false},  // 1 is not the word true
      {"EnviarLoteRpsEnvio/LoteRps/Outro", false},
      {"enviarloterpsenvio/loterps/numerolote", false},
      {"EnviarLoteRpsEnvio/LoteRps/Ausente", false},
  };
  for (const Mandatory& m : mandatory) EXPECT_EQ(mapping.IsMandatoryTag(m.XPath), m.Expected) << m.XPath;

  rtl::TStringList lines;
  // The stale line shows that reading a section replaces the list's content instead of appending
  // to it.
  lines.Add("stale");
  mapping.ReadSectionValues("comandos", lines);
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines.Strings(0), "EnviarLoteRpsEnvio.Insert=INCLUIR");
  EXPECT_EQ(lines.Strings(1), "Rps.Insert=INCLUIRRPS");
  EXPECT_EQ(lines.Strings(2), "Rps.Post=SALVARRPS");
  // A section name in the wrong case finds nothing, and the list still ends up empty rather than
  // keeping the three lines read before.
  mapping.ReadSectionValues("COMANDOS", lines);
  EXPECT_EQ(lines.Count(), 0);
  mapping.ReadSectionValues("Unknown", lines);
  EXPECT_EQ(lines.Count(), 0);
}

TEST(TkvoMappingFile, IndexedLookupsAgreeWithAScanOfTheTable) {
  // Many keys, repeated values and repeated keys across sections.
  std::string text;
  for (int s = 0; s < 3; ++s) {
    text += "[S" + std::to_string(s) + "]\r\n";
    // With 40 keys and a remainder of 7, each value belongs to five or six keys of a section: V3
    // is held by K3, K10, K17, K24, K31 and K38, and the lookup must answer K3. The same names and
    // values recur in the other sections, so the section must take part in the match.
    for (int k = 0; k < 40; ++k) text += "K" + std::to_string(k) + "=V" + std::to_string(k % 7) + "\r\n";
  }
  MappingFile file(text);
  TkvoMappingFile mapping;
  mapping.LoadMapping(file.Path());
  const Records table = TableOf(mapping);
  ASSERT_EQ(table.size(), 120u);
  for (const auto& [section, name, value] : table) {
    std::string first;
    // This plain scan in file order is the reference answer: the first row with the same section
    // and value wins.
    for (const auto& [s2, n2, v2] : table)
      if (s2 == section && v2 == value) {
        first = n2;
        break;
      }
    EXPECT_EQ(mapping.FindFieldNameByXpath(section, value), first);
  }
}

TEST(TkvoMappingFile, ValuesAreCutToTheirWidthInCharacters) {
  const std::string longAscii(600, 'x');
  std::string longAccented;
  // Each of these characters takes two bytes in UTF-8, so a cut counted in bytes would keep 256 of
  // them instead of 512, and the expected value is 1024 bytes long.
  for (int i = 0; i < 600; ++i) longAccented += "\xC3\xA7";  // ç
  MappingFile file("[S]\r\nascii=" + longAscii + "\r\naccented=" + longAccented + "\r\n" + std::string(600, 'k') + "=v\r\n");
  TkvoMappingFile mapping;
  mapping.LoadMapping(file.Path());
  const Records table = TableOf(mapping);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(std::get<2>(table[0]), std::string(512, 'x'));
  std::string cutAccented;
  for (int i = 0; i < 512; ++i) cutAccented += "\xC3\xA7";
  EXPECT_EQ(std::get<2>(table[1]), cutAccented);
  EXPECT_EQ(std::get<1>(table[2]), std::string(512, 'k'));
  // Lookups compare with the value as stored, after the cut: the 512-character text is found,
  // while the full 600 characters from the file match nothing.
  EXPECT_EQ(mapping.FindFieldNameByXpath("S", std::string(512, 'x')), "ascii");
  EXPECT_EQ(mapping.FindFieldNameByXpath("S", longAscii), "");
}

TEST(TkvoMappingFile, EncodingsOfWindowsFilesAllLoad) {
  // The literal is split before "es" because a hex escape takes in every hex digit that follows,
  // and e is one.
  const std::string utf8 = CrLf({"[XML]", "T\xC3\xADtulo=Configura\xC3\xA7\xC3\xB5" "es"});
  // In Windows-1252 each accented letter is a single byte. These sequences are not valid UTF-8,
  // yet must load as the same characters.
  const std::string win1252 = CrLf({"[XML]", "T\xEDtulo=Configura\xE7\xF5" "es"});
  const std::string variants[] = {utf8, "\xEF\xBB\xBF" + utf8, win1252};
  for (const std::string& bytes : variants) {
    MappingFile file(bytes);
    TkvoMappingFile mapping;
    mapping.LoadMapping(file.Path());
    // Names and values come out as UTF-8 whatever the file's encoding, and a byte order mark must
    // not stick to the first section header.
    EXPECT_EQ(TableOf(mapping), (Records{{"XML", "T\xC3\xADtulo", "Configura\xC3\xA7\xC3\xB5" "es"}}));
  }
}

TEST(TkvoMappingFile, EmptyAndMissingFilesGiveAnEmptyTable) {
  MappingFile empty("");
  MappingFile onlyComments(CrLf({"; nothing but a comment", "", "   "}), "mapping_comments.txt");
  MappingFile sectionsOnly(CrLf({"[XML]", "[comandos]"}), "mapping_sections.txt");
  const std::string missing = std::string(::testing::TempDir()) + "no_such_mapping.txt";
  // A missing file is treated like an empty one: loading does not throw, and the lookups give
  // their usual answers for a miss, even for an empty XPath.
  for (const std::string& path : {empty.Path(), onlyComments.Path(), sectionsOnly.Path(), missing}) {
    TkvoMappingFile mapping;
    ASSERT_NO_THROW(mapping.LoadMapping(path)) << path;
    EXPECT_TRUE(mapping.IsEmpty()) << path;
    EXPECT_EQ(mapping.FindFieldNameByXpath("XML", ""), "") << path;
    EXPECT_FALSE(mapping.IsMandatoryTag("")) << path;
  }
  // A mapping never loaded answers like an empty one and still shows its table.
  TkvoMappingFile fresh;
  EXPECT_TRUE(fresh.IsEmpty());
  rtl::TStringList lines;
  lines.Add("stale=line");
  fresh.ReadSectionValues("XML", lines);
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(fresh.Dataset().RecordCount(), 0);
  // The three columns exist before any load, so callers can look up fields on a fresh mapping
  // without a null result.
  EXPECT_EQ(fresh.Dataset().FieldCount(), 3);
  EXPECT_NE(fresh.Dataset().FindField("Section"), nullptr);
}

// The parsed form of a file is shared by the loads of the same text; a file
// whose text changed is parsed again even when its size stays (the text is
// compared, not the file's time), and emptying the cache parses again.
TEST(TkvoMappingFile, LoadsOfTheSameTextShareOneParsedForm) {
  // The cache outlives single objects, so entries left by earlier tests in the process could make
  // the first load below count as cached.
  TkvoMappingFile::ClearCache();
  MappingFile file(CrLf({"[XML]", "XSDFile=a.xsd", "[Lote]", "Numero=Lote/Numero"}));
  TkvoMappingFile first, second;
  first.LoadMapping(file.Path());
  EXPECT_FALSE(first.LastLoadCached());
  second.LoadMapping(file.Path());
  EXPECT_TRUE(second.LastLoadCached());
  EXPECT_EQ(TableOf(second), TableOf(first));
  EXPECT_EQ(second.FindFieldNameByXpath("Lote", "Lote/Numero"), "Numero");
  EXPECT_EQ(second.Ini(), first.Ini());

  {
    // The inner block closes the stream, which writes the bytes out before the next load reads the
    // file.
    std::ofstream out(file.Path(), std::ios::binary);
    out << CrLf({"[XML]", "XSDFile=b.xsd", "[Lote]", "Numero=Lote/Numeru"});  // same size
  }
  TkvoMappingFile changed;
  changed.LoadMapping(file.Path());
  EXPECT_FALSE(changed.LastLoadCached());
  EXPECT_EQ(changed.FindFieldNameByXpath("Lote", "Lote/Numeru"), "Numero");
  EXPECT_EQ(changed.FindFieldNameByXpath("Lote", "Lote/Numero"), "");
  rtl::TStringList xml;
  changed.ReadSectionValues("XML", xml);
  EXPECT_EQ(xml.Text(), "XSDFile=b.xsd\r\n");
  EXPECT_NE(changed.Fingerprint(), first.Fingerprint());
  // The earlier objects keep what they loaded.
  EXPECT_EQ(first.FindFieldNameByXpath("Lote", "Lote/Numero"), "Numero");

  TkvoMappingFile::ClearCache();
  TkvoMappingFile again;
  // The file has not changed since its last load, so only the emptied cache explains a fresh
  // parse.
  again.LoadMapping(file.Path());
  EXPECT_FALSE(again.LastLoadCached());

  // The capacity is a process-wide setting, so it is saved here and put back at the end; otherwise
  // later tests in the same process would run with no cache.
  const std::size_t capacity = TkvoMappingFile::CacheCapacity();
  TkvoMappingFile::SetCacheCapacity(0);  // keeps nothing
  TkvoMappingFile none1, none2;
  none1.LoadMapping(file.Path());
  none2.LoadMapping(file.Path());
  // At the normal capacity the load into none1 would have served none2.
  EXPECT_FALSE(none2.LastLoadCached());
  TkvoMappingFile::SetCacheCapacity(capacity);
}

TEST(TkvoMappingFile, ThreadsLoadingTheSameFileGetTheSameTable) {
  TkvoMappingFile::ClearCache();
  MappingFile file(kSample);
  TkvoMappingFile reference;
  reference.LoadMapping(file.Path());
  const Records expected = TableOf(reference);
  std::vector<std::thread> threads;
  // Each thread adds only to its own int, so the counters need no lock. A vector of bool would
  // pack neighbours into shared storage and make those writes race.
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes t while the threads run; the other
    // captures are references that stay valid until the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        TkvoMappingFile m;
        m.LoadMapping(file.Path());
        // Each thread empties the cache at rounds 0, 10, 20, 30 and 40, after its load and before
        // it reads m, so a loaded mapping must stay usable once its cache entry is gone.
        if (i % 10 == 0) TkvoMappingFile::ClearCache();
        // A correct round adds 1, so 50 rounds must give exactly 50 in each slot.
        same[t] += TableOf(m) == expected && m.IsMandatoryTag("EnviarLoteRpsEnvio/LoteRps/Versao");
      }
    });
  }
  // Joining first makes the threads' last writes to the counters visible to the comparison below.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(same, std::vector<int>(4, 50));
}
