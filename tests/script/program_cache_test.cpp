// The process's cache of compiled scripts seen through the converter: a
// script compiled once is reused by the next converter, a changed script or
// include (new text, size or modification time) is compiled again, an
// include the converter cannot name by its file keeps the compile out of the
// cache, the cache stays within its capacity and empties on request, and the
// helpers' selection cache is released when a conversion ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/pascal/PSScript.h"
#include "script/kvoConverter.h"
#include "script/kvoXsdHelpers.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

class ProgramCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kvo_cache_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "scripts" / "Comum");
    fs::create_directories(FDir / "xsd");
    ps::TPSProgramCache::Clear();
    ps::TPSProgramCache::SetCapacity(64);
  }
  void TearDown() override {
    ps::TPSProgramCache::SetCapacity(64);
    ps::TPSProgramCache::Clear();
    fs::remove_all(FDir);
  }

  void Write(const std::string& aName, const std::string& aText) {
    std::ofstream(FDir / "scripts" / aName, std::ios::binary | std::ios::trunc) << aText;
  }
  // The file's modification time moved by aSeconds (a rewrite within the
  // clock's resolution must not go unseen in the test either).
  void Touch(const std::string& aName, int aSeconds) {
    const fs::path p = FDir / "scripts" / aName;
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(aSeconds));
  }
  // One conversion by a fresh converter (as the driver makes one per call);
  // whether its compile came from the cache.
  std::string Run(const std::string& aScript, bool* aCached = nullptr) {
    TkvoConverter c;
    c.SetPathScript((FDir / "scripts").string() + "/");
    c.SetPathXsd((FDir / "xsd").string() + "/");
    std::string out = c.ExecuteScript(aScript, "entrada", "");
    if (aCached) *aCached = c.GetPSScript()->LastCompileCached();
    return out;
  }

  fs::path FDir;
};

TEST_F(ProgramCacheTest, AScriptIsReusedUntilItOrAnIncludeChanges) {
  Write("Main.txt", "program Main;\n{$I Comum\\Valor.inc}\nbegin Output := Valor + '|' + Input; end.\n");
  Write("Comum/Valor.inc", "{$I Outro.inc}\nfunction Valor: string; begin Result := 'um' + Sufixo; end;\n");
  Write("Comum/Outro.inc", "function Sufixo: string; begin Result := '-a'; end;\n");
  bool cached = true;
  EXPECT_EQ(Run("Main", &cached), "um-a|entrada");
  EXPECT_FALSE(cached);
  EXPECT_EQ(Run("Main", &cached), "um-a|entrada");
  EXPECT_TRUE(cached);
  EXPECT_EQ(ps::TPSProgramCache::Count(), 1u);

  // an include of an include, rewritten with a new size
  Write("Comum/Outro.inc", "function Sufixo: string; begin Result := '-bb'; end;\n");
  EXPECT_EQ(Run("Main", &cached), "um-bb|entrada");
  EXPECT_FALSE(cached);
  EXPECT_EQ(Run("Main", &cached), "um-bb|entrada");
  EXPECT_TRUE(cached);

  // the same size, only a new modification time
  Write("Comum/Valor.inc", "{$I Outro.inc}\nfunction Valor: string; begin Result := 'do' + Sufixo; end;\n");
  Touch("Comum/Valor.inc", 5);
  EXPECT_EQ(Run("Main", &cached), "do-bb|entrada");
  EXPECT_FALSE(cached);

  // the main script itself
  Write("Main.txt", "program Main;\n{$I Comum\\Valor.inc}\nbegin Output := Input + '|' + Valor; end.\n");
  EXPECT_EQ(Run("Main", &cached), "entrada|do-bb");
  EXPECT_FALSE(cached);
  EXPECT_EQ(Run("Main", &cached), "entrada|do-bb");
  EXPECT_TRUE(cached);

  // a removed include is an error again, not a stale program
  fs::remove(FDir / "scripts" / "Comum" / "Outro.inc");
  EXPECT_THROW(Run("Main"), rtl::Exception);
}

TEST_F(ProgramCacheTest, EqualScriptsOfTwoFoldersKeepTheirOwnIncludes) {
  // two packs whose Load scripts are the same text, with includes that differ
  // in content but not in size or name
  for (const char* pack : {"A", "B"}) {
    fs::create_directories(FDir / "scripts" / pack);
    Write(std::string(pack) + "/Main.txt", "{$I Comum.inc}\nbegin Output := Valor; end.\n");
    Write(std::string(pack) + "/Comum.inc", std::string("function Valor: string; begin Result := '") + pack + "'; end;");
  }
  for (int i = 0; i < 2; ++i) {
    for (const char* pack : {"A", "B"}) {
      TkvoConverter c;
      c.SetPathScript((FDir / "scripts" / pack).string() + "/");
      c.SetPathXsd((FDir / "xsd").string() + "/");
      EXPECT_EQ(c.ExecuteScript("Main", "", ""), pack);
    }
  }
  EXPECT_EQ(ps::TPSProgramCache::Count(), 2u);
}

TEST_F(ProgramCacheTest, CapacityAndClearing) {
  for (int i = 0; i < 5; ++i)
    Write("S" + std::to_string(i) + ".txt", "begin Output := '" + std::to_string(i) + "'; end.\n");
  ps::TPSProgramCache::SetCapacity(3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Run("S" + std::to_string(i)), std::to_string(i));
  EXPECT_EQ(ps::TPSProgramCache::Count(), 3u);
  bool cached = false;
  Run("S4", &cached);
  EXPECT_TRUE(cached);  // the most recent stay
  Run("S0", &cached);
  EXPECT_FALSE(cached);  // the oldest left

  TkvoConverter c;  // a converter's engine shares the process's cache
  ps::TPSProgramCache::Clear();
  EXPECT_EQ(ps::TPSProgramCache::Count(), 0u);
  Run("S4", &cached);
  EXPECT_FALSE(cached);

  ps::TPSProgramCache::SetCapacity(0);  // keeps nothing
  Run("S4", &cached);
  Run("S4", &cached);
  EXPECT_FALSE(cached);
  EXPECT_EQ(ps::TPSProgramCache::Count(), 0u);
}

// A descendant that serves includes itself, without naming their file: the
// cache cannot tell when they change, so their compiles are not kept.
class TIncludesDeMemoria : public TkvoConverter {
 public:
  std::string FTexto;
  bool ScriptNeedFile(ps::TPSScript&, const std::string&, const std::string&, std::string& aOutput) override {
    aOutput = FTexto;
    return true;
  }
};

TEST_F(ProgramCacheTest, IncludesWithoutAFileAreNotCached) {
  Write("Main.txt", "{$I Memoria.inc}\nbegin Output := Valor; end.\n");
  for (const char* v : {"a", "b"}) {
    TIncludesDeMemoria c;
    c.SetPathScript((FDir / "scripts").string() + "/");
    c.SetPathXsd((FDir / "xsd").string() + "/");
    c.FTexto = std::string("function Valor: string; begin Result := '") + v + "'; end;";
    EXPECT_EQ(c.ExecuteScript("Main", "", ""), v);
    EXPECT_FALSE(c.GetPSScript()->LastCompileCached());
  }
  EXPECT_EQ(ps::TPSProgramCache::Count(), 0u);
}

TEST_F(ProgramCacheTest, CompileErrorsAreReportedEveryTime) {
  Write("Ruim.txt", "begin Output := Desconhecida; end.\n");
  for (int i = 0; i < 2; ++i) {
    try {
      Run("Ruim");
      ADD_FAILURE() << "compiled";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.Message().find("Desconhecida"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(ps::TPSProgramCache::Count(), 0u);
}

TEST_F(ProgramCacheTest, TheSelectionCacheIsReleasedWhenAConversionEnds) {
  // XmlSelectCountNode keeps the document it parsed during the conversion;
  // nothing of it is left once the conversion returns.
  Write("Conta.txt", "begin Output := IntToStr(XmlSelectCountNode(Input, '//a')); end.\n");
  TkvoConverter c;
  c.SetPathScript((FDir / "scripts").string() + "/");
  c.SetPathXsd((FDir / "xsd").string() + "/");
  EXPECT_EQ(c.ExecuteScript("Conta", "<r><a/><a/></r>", ""), "2");
  EXPECT_EQ(XmlSelectionCacheBytes(), 0u);
  XmlSelectCountNode("<r><a/></r>", "//a");  // the helper alone does keep it
  EXPECT_GT(XmlSelectionCacheBytes(), 0u);
  ReleaseXmlSelectionCache();
}

}  // namespace
}  // namespace kvo
