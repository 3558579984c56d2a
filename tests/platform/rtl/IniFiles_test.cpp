// TIniFile: profile-file rules.
#include "platform/rtl/IniFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace rtl {
namespace {

using Lines = std::vector<std::string>;

// Checks what TIniFile makes of profile text, taken from a string through FromText or from files
// on disk. The tests build a profile and read it back by section and key, passing a default such
// as "?" that comes back when the lookup misses. The listing methods fill a TStringList, which
// LinesOf copies into a vector so that one assertion can compare and print the whole list.
// Expected texts are UTF-8 written as hex escapes.
Lines LinesOf(const TStrings& s) {
  Lines r;
  for (int i = 0; i < s.Count(); ++i) r.push_back(s.Strings(i));
  return r;
}

// The literal is split after \xB5 because a hex escape takes in every hex digit that follows, and
// the "e" of "es" would join it. The first part ends its lines with CRLF and the rest with LF, so
// one text exercises both.
const char* const kProfile =
    "; coment\xC3\xA1rio antes das se\xC3\xA7\xC3\xB5" "es\r\n"
    "solto=fora de se\xC3\xA7\xC3\xA3o\r\n"
    "[XML]\r\n"
    "  Chave  =  valor com espa\xC3\xA7os  \r\n"
    "\r\n"
    "   ; coment\xC3\xA1rio recuado\r\n"
    "chave=segunda\r\n"
    "URL=http://x?a=b=c\r\n"
    "sem igual\r\n"
    "[Comandos]\n"
    "Rps.Insert=1\n"
    "EnviarLoteRpsEnvio/LoteRps/Rps = Rps\n"
    "[ xml ]\n"
    "Outra=1\n"
    "[Vazia]\n"
    "[Numeros]\n"
    "Hex=0x1F\n"
    "Dec= 42\n"
    "Ruim=4x\n"
    "Um=1\n"
    "Texto=true\n"
    "Aspas=\"  entre aspas  \"\n"
    "Meia=\"sem fim\n"
    "Vazio=\n";

TEST(TIniFile, ProfileRules) {
  auto ini = TIniFile::FromText(kProfile, "mapa.txt");
  EXPECT_EQ(ini->FileName(), "mapa.txt");
  EXPECT_EQ(ini->ReadString("xml", "CHAVE", "?"), "valor com espa\xC3\xA7os");  // first of two wins
  EXPECT_EQ(ini->ReadString("XML", "url", "?"), "http://x?a=b=c");           // split at the first "="
  // A line without "=" defines no key, so the default comes back.
  EXPECT_EQ(ini->ReadString("XML", "sem igual", "?"), "?");
  EXPECT_EQ(ini->ReadString("XML", "Outra", "?"), "?");  // only the first [XML] is read
  // Lines ahead of the first header belong to no section, not even to the one with an empty name.
  EXPECT_EQ(ini->ReadString("", "solto", "?"), "?");
  EXPECT_EQ(ini->ReadString("comandos", "rps.insert", "?"), "1");
  EXPECT_EQ(ini->ReadString("Comandos", "enviarloterpsenvio/loterps/rps", "?"), "Rps");
  // One enclosing pair of quotes is removed and protects the blanks inside. "Meia" has no closing
  // quote, so its opening quote stays as data.
  EXPECT_EQ(ini->ReadString("Numeros", "Aspas", "?"), "  entre aspas  ");
  EXPECT_EQ(ini->ReadString("Numeros", "Meia", "?"), "\"sem fim");
  // An empty value still counts as found: the result is "" and not the default.
  EXPECT_EQ(ini->ReadString("Numeros", "Vazio", "?"), "");
  EXPECT_EQ(ini->ReadString("Ausente", "x", "padr\xC3\xA3o"), "padr\xC3\xA3o");

  // 0x1F is 16 + 15 = 31. "4x" is not wholly a number, so "Ruim" gives its default just as the
  // absent "Nada" does.
  EXPECT_EQ(ini->ReadInteger("Numeros", "Hex", 0), 31);
  EXPECT_EQ(ini->ReadInteger("Numeros", "Dec", 0), 42);
  EXPECT_EQ(ini->ReadInteger("Numeros", "Ruim", -1), -1);
  EXPECT_EQ(ini->ReadInteger("Numeros", "Nada", 7), 7);
  EXPECT_TRUE(ini->ReadBool("Numeros", "Um", false));
  EXPECT_FALSE(ini->ReadBool("Numeros", "Texto", false));  // booleans are read as numbers
  // The same key now gives true, which shows that the answer came from the default both times.
  EXPECT_TRUE(ini->ReadBool("Numeros", "Texto", true));

  TStringList list;
  // The stale line must be gone afterwards: the listing replaces what the list held.
  list.Add("antigo");
  ini->ReadSections(list);
  // "[ xml ]" is missing because, without its inner blanks and ignoring case, it repeats XML.
  EXPECT_EQ(LinesOf(list), (Lines{"XML", "Comandos", "Vazia", "Numeros"}));
  ini->ReadSection("xml", list);
  // A repeated key is listed twice, each time in its own spelling, while "sem igual" is left out.
  EXPECT_EQ(LinesOf(list), (Lines{"Chave", "chave", "URL"}));
  ini->ReadSectionValues("XML", list);
  EXPECT_EQ(LinesOf(list),
            (Lines{"Chave=valor com espa\xC3\xA7os", "chave=valor com espa\xC3\xA7os", "URL=http://x?a=b=c"}));
  ini->ReadSectionValues("Ausente", list);
  EXPECT_EQ(list.Count(), 0);

  EXPECT_TRUE(ini->SectionExists("COMANDOS"));
  // "Vazia" has a header but no keys, so ReadSections lists it and SectionExists denies it.
  EXPECT_FALSE(ini->SectionExists("Vazia"));
  EXPECT_FALSE(ini->SectionExists("Ausente"));
  EXPECT_TRUE(ini->ValueExists("Numeros", "vazio"));
  EXPECT_FALSE(ini->ValueExists("Numeros", "Outra"));
}

TEST(TIniFile, ValuesAreCutOnlyBeyond2047Characters) {
  const std::string v600(600, 'x');
  // This letter takes two bytes in UTF-8, so the text has 4094 bytes. A limit counted in bytes
  // would cut B, which must come back whole.
  const std::string v2047 = StringOfChar(U'\u00e7', 2047);
  const std::string v3000 = StringOfChar(U'\u00e7', 3000);
  auto ini = TIniFile::FromText("[S]\nA=" + v600 + "\nB=" + v2047 + "\nC=" + v3000 + "\n");
  EXPECT_EQ(ini->ReadString("S", "A", ""), v600);
  EXPECT_EQ(ini->ReadString("S", "B", ""), v2047);
  const std::string c = ini->ReadString("S", "C", "");
  EXPECT_EQ(Length(c), 2047);
  EXPECT_EQ(c, v2047);
}

TEST(TIniFile, ReadsFilesInAnyEncoding) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rtl_ini_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string utf16le("\xFF\xFE[\0S\0]\0\r\0\n\0N\0o\0m\0e\0=\0J\0o\0\xE3\0o\0\r\0\n\0", 32);
  // The explicit length is needed because the bytes contain NULs, at which a plain literal would
  // end. Here 28 is the 2-byte mark plus 13 characters of 2 bytes each, with no line break after
  // the last value.
  const std::string utf16be("\xFE\xFF\0[\0S\0]\0\n\0N\0o\0m\0e\0=\0J\0o\0\xE3\0o", 28);
  const Case cases[] = {
      {"cp1252.txt", "[S]\r\nNome=Jo\xE3o\r\n"},
      {"utf8.txt", "[S]\nNome=Jo\xC3\xA3o\n"},
      {"utf8bom.txt", "\xEF\xBB\xBF[S]\r\nNome=Jo\xC3\xA3o"},
      {"utf16le.txt", utf16le},
      {"utf16be.txt", utf16be},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / c.name).string();
    WriteTextFile(path, c.bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("s", "NOME", "?"), "Jo\xC3\xA3o") << c.name;
  }
  // A missing file raises nothing; it reads as an empty profile.
  TIniFile missing((dir / "ausente.ini").string());
  EXPECT_EQ(missing.ReadString("S", "Nome", "?"), "?");
  std::filesystem::remove_all(dir);
}


// Large profiles: 100,000 keys in one section and 40,000 sections. Every key
// and section is found again ignoring case (accented letters too) and the
// first of two equal names wins, as with a few.
TEST(TIniFile, ManyKeysAndManySectionsReadBackWhole) {
  std::string text = "[Campos]\n";
  for (int i = 0; i < 100000; ++i) text += "Chave" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
  text += "chave7=repetida\nA\xC3\xA7\xC3\xA3o=1\n";
  for (int i = 0; i < 40000; ++i) text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  text += "[s5]\nk=repetida\n";
  const auto ini = TIniFile::FromText(text);
  TStringList lines;
  ini->ReadSectionValues("CAMPOS", lines);
  // 100,000 generated keys plus "chave7" and the accented one make 100,002 lines.
  ASSERT_EQ(lines.Count(), 100002);
  EXPECT_EQ(lines.Strings(99999), "Chave99999=v99999");
  EXPECT_EQ(lines.Strings(100000), "chave7=v7");  // a repeated key shows the first value
  EXPECT_EQ(ini->ReadString("campos", "A\xC3\x87\xC3\x83O", ""), "1");
  TStringList sections;
  ini->ReadSections(sections);
  // The 40,000 generated sections plus "Campos"; "[s5]" repeats S5 and adds none.
  ASSERT_EQ(sections.Count(), 40001);
  EXPECT_EQ(ini->ReadString("s39999", "K", ""), "39999");
  EXPECT_EQ(ini->ReadString("S5", "k", ""), "5");
  // The names run from S0 to S39999, so this is the first one past the end.
  EXPECT_FALSE(ini->ValueExists("S40000", "k"));
}

}  // namespace
}  // namespace rtl
