// The exception family: class tree, log lines of the NFS-e branch,
// HandleException, and the behaviour when the log cannot be written.
#include "support/kvoNFSeException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Points the exception family's log at a fresh directory for each test, so the lines counted are
// those the test itself caused.
class ExceptionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kvo_exc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    // The setter returns the directory it replaces; TearDown hands that back, because the setting
    // is static and would outlive this fixture object.
    FPrevious = EkvoException::SetLogDirectoryForTesting(FDir.string());
  }
  void TearDown() override {
    EkvoException::SetLogDirectoryForTesting(FPrevious);
    fs::remove_all(FDir);
  }
  fs::path LogPath() const { return FDir / "nfse_exception.log"; }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(LogPath(), std::ios::binary);
    // getline cuts at LF and leaves the CR of the CR LF ending on the string, which is why the
    // patterns and tails compared below end in \r.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  fs::path FDir;
  std::string FPrevious;
};

struct ClassCase {
  const char* name;
  // A function per row lets the throw happen inside the loop's try block with the row's exact
  // class.
  std::function<void()> raise;
  bool logged;
  bool isXsd;
  bool isNFSe;
  bool isEmptyParent;
};

TEST_F(ExceptionLogTest, ClassTreeNamesAndWhichBranchLogs) {
  const std::vector<ClassCase> cases = {
      {"EkvoException", [] { throw EkvoException("m"); }, false, false, false, false},
      {"EkvoXSDException", [] { throw EkvoXSDException("m"); }, false, true, false, false},
      {"EkvoXSDEmptyParent", [] { throw EkvoXSDEmptyParent("m"); }, false, true, false, true},
      {"EkvoXSDTx2EmptyParent", [] { throw EkvoXSDTx2EmptyParent("m"); }, false, true, false, true},
      {"EkvoXSDFileNotFound", [] { throw EkvoXSDFileNotFound("m"); }, false, true, false, false},
      {"EkvoXSDStartNodeNotFound", [] { throw EkvoXSDStartNodeNotFound("m"); }, false, true, false, false},
      {"EkvoNFSeException", [] { throw EkvoNFSeException("m"); }, true, false, true, false},
      {"EkvoNFSeFileNotFoundException", [] { throw EkvoNFSeFileNotFoundException("m"); }, true, false, true, false},
      {"EkvoNFSeDatasetException", [] { throw EkvoNFSeDatasetException("m"); }, true, false, true, false},
      {"EkvoNFSeExecScript", [] { throw EkvoNFSeExecScript("m"); }, true, false, true, false},
      {"EkvoNFSeUnknownException", [] { throw EkvoNFSeUnknownException("m"); }, true, false, true, false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is appended to, so it is removed before each row; one line afterwards must come from
    // this row's class.
    fs::remove(LogPath());
    try {
      c.raise();
      FAIL() << "nothing raised";
    } catch (const rtl::Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.name);
      EXPECT_EQ(e.Message(), "m");
      EXPECT_NE(dynamic_cast<const EkvoException*>(&e), nullptr);
      EXPECT_EQ(dynamic_cast<const EkvoXSDException*>(&e) != nullptr, c.isXsd);
      EXPECT_EQ(dynamic_cast<const EkvoNFSeException*>(&e) != nullptr, c.isNFSe);
      EXPECT_EQ(dynamic_cast<const EkvoXSDEmptyParent*>(&e) != nullptr, c.isEmptyParent);
      // NomeLog must agree with what is found on disk below: a class outside the logging branch
      // gives an empty name and leaves no file.
      EXPECT_EQ(static_cast<const EkvoException&>(e).NomeLog(), c.logged ? "nfse_exception.log" : "");
    }
    EXPECT_EQ(fs::exists(LogPath()), c.logged);
    if (c.logged) {
      const auto lines = LogLines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(std::string(" - ") + c.name + " : m"), std::string::npos) << lines[0];
    }
  }
}

TEST_F(ExceptionLogTest, TwoErrorsAppendTwoLinesInOrderWithTheLogShape) {
  // Neither error is thrown: constructing one is enough to write its line, so the order of
  // construction is the order in the log.
  EkvoNFSeExecScript first("Script de Load não informado!");
  EkvoNFSeExecScript second = EkvoNFSeExecScript::CreateFmt("Arquivo não encontrado: \"%s\" (%d)", "x.txt", 7);
  EXPECT_EQ(second.Message(), "Arquivo não encontrado: \"x.txt\" (7)");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // Day, month and year, then the time with milliseconds after a third colon, the thread number,
  // the class name and the message as capture 1.
  const std::regex shape(
      R"(^\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}:\d{3}\] \d+ - EkvoNFSeExecScript : (.*)\r$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
  EXPECT_EQ(m[1], "Script de Load não informado!");
  ASSERT_TRUE(std::regex_match(lines[1], m, shape)) << lines[1];
  EXPECT_EQ(m[1], "Arquivo não encontrado: \"x.txt\" (7)");
}

// A value holding a line break (a custom script name with CR LF, sent by a
// host) cannot forge a second, genuine-looking entry: control characters,
// Unicode line breaks and bytes that are not UTF-8 are escaped in the line;
// the error's own message is unchanged.
TEST_F(ExceptionLogTest, ControlCharactersOfLoggedValuesAreEscaped) {
  const struct {
    std::string message;
    const char* logged;
  } cases[] = {
      {"Script x\r\n[25/12/2026 10:00:00:000] 1 - EkvoNFSeExecScript : forjada",
       "Script x\\r\\n[25/12/2026 10:00:00:000] 1 - EkvoNFSeExecScript : forjada"},
      {"Campo inválido: a\rLinha 5", "Campo inválido: a\\rLinha 5"},
      {std::string("a\tb\x01\x7f\0c", 7), "a\\tb\\x01\\x7F\\x00c"},
      {"S\xE3o \xE2\x80\xA8" "fim \xC2\x85.", "S\\xE3o \\u2028fim \\u0085."},
  };
  for (const auto& c : cases) {
    EkvoNFSeExecScript e(c.message);
    EXPECT_EQ(e.Message(), c.message);
  }
  const auto lines = LogLines();
  // Four errors must give four lines; an LF let through from the first message would make five.
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& l = lines[i];
    // Only the end of the line is compared, since time and thread number vary. The size is
    // asserted first because a line shorter than the tail would make the substr position wrap
    // around.
    const std::string tail = std::string(" - EkvoNFSeExecScript : ") + cases[i].logged + "\r";
    ASSERT_GE(l.size(), tail.size());
    EXPECT_EQ(l.substr(l.size() - tail.size()), tail) << l;
  }
}

// The line's time is the local time of construction, day before month, and
// its number is the operating-system thread that built the error (not the
// process): an error built on a second thread names that thread.
TEST_F(ExceptionLogTest, TheLineCarriesTheLocalTimeAndTheThreadNumber) {
  long long threadId = 0;
  std::chrono::system_clock::time_point before, after;
  std::thread worker([&] {
    // The system's thread number is read inside the worker, and the two clock readings there
    // enclose the construction, so the logged time must fall between them.
    threadId = static_cast<long long>(::syscall(SYS_gettid));
    before = std::chrono::system_clock::now();
    EkvoNFSeExecScript e("XML não informado!");
    after = std::chrono::system_clock::now();
  });
  worker.join();
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::regex shape(R"(^\[(\d{2})/(\d{2})/(\d{4}) (\d{2}):(\d{2}):(\d{2}):(\d{3})\] (\d+) - EkvoNFSeExecScript : XML não informado!\r$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
  EXPECT_EQ(std::stoll(m[8]), threadId);
  // The process id equals the thread number of the main thread alone, so building the error on a
  // worker tells the two apart.
  EXPECT_NE(std::stoll(m[8]), static_cast<long long>(::getpid())) << "the thread, not the process";
  std::tm t{};
  t.tm_mday = std::stoi(m[1]);
  // std::tm counts months from 0 and years from 1900: a line dated 25/12/2026 gives tm_mon 11 and
  // tm_year 126.
  t.tm_mon = std::stoi(m[2]) - 1;
  t.tm_year = std::stoi(m[3]) - 1900;
  t.tm_hour = std::stoi(m[4]);
  t.tm_min = std::stoi(m[5]);
  t.tm_sec = std::stoi(m[6]);
  // -1 lets mktime work out whether daylight saving time applies; a fixed value could shift the
  // result by an hour.
  t.tm_isdst = -1;
  const auto logged = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(std::stoi(m[7]));
  // The clock's text is cut to milliseconds: allow the one it drops.
  EXPECT_GE(logged, before - std::chrono::milliseconds(1)) << lines[0];
  EXPECT_LE(logged, after) << lines[0];
}

TEST_F(ExceptionLogTest, CopyingOrRethrowingWritesNoFurtherLine) {
  try {
    try {
      throw EkvoNFSeDatasetException::Create("Obrigatoriedade inválida para o campo X");
    } catch (const EkvoNFSeDatasetException& e) {
      // Copying runs the copy constructor and the bare throw passes on the same object; neither
      // may log again, so the single line is that of the original construction.
      EkvoNFSeDatasetException copy(e);
      EXPECT_EQ(copy.Message(), e.Message());
      throw;
    }
  } catch (const EkvoException&) {
  }
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(ExceptionLogTest, HandleExceptionWrapsForeignErrorsOnly) {
  try {
    // rtl::EConvertError is not of the EkvoException family, so it is raised again as
    // EkvoNFSeUnknownException with a prefix before its message, and that new error writes the log
    // line.
    EkvoException::HandleException(rtl::EConvertError("'abc' não é um inteiro válido"));
    FAIL() << "nothing raised";
  } catch (const EkvoNFSeUnknownException& e) {
    EXPECT_EQ(e.Message(), "Ocorreu um erro inesperado: 'abc' não é um inteiro válido");
  }
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_NE(LogLines()[0].find("EkvoNFSeUnknownException : Ocorreu um erro inesperado: 'abc'"), std::string::npos);

  // Errors already in the family come back without a throw. These two classes are also outside the
  // logging branch, so the count stays at 1.
  EXPECT_NO_THROW(EkvoException::HandleException(EkvoXSDException("schema")));
  EXPECT_NO_THROW(EkvoException::HandleException(EkvoException("raiz")));
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(ExceptionLogTest, UnwritableLogLeavesTheErrorBeingBuiltIntact) {
  // A log "directory" that is a regular file: the append must fail.
  const fs::path blocker = FDir / "not_a_dir";
  std::ofstream(blocker) << "x";
  // The returned directory can be ignored here: TearDown restores the one saved in SetUp.
  EkvoException::SetLogDirectoryForTesting(blocker.string());
  try {
    throw EkvoNFSeFileNotFoundException("Arquivo não encontrado: \"Mapping.txt\"");
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EkvoNFSeFileNotFoundException");
    EXPECT_EQ(e.Message(), "Arquivo não encontrado: \"Mapping.txt\"");
  }
}

TEST_F(ExceptionLogTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  const std::string payload(300, 'p');  // long lines make torn writes visible
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&payload, t] {
      // Each error is built and destroyed without a throw, 8 threads times 50 giving 400 lines.
      // The pattern's single \d for the thread index holds while kThreads is at most 10.
      for (int i = 0; i < kPerThread; ++i) EkvoNFSeException e(std::to_string(t) + ":" + payload);
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  const std::regex shape(R"(^\[[^\]]+\] \d+ - EkvoNFSeException : \d:p{300}\r$)");
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, shape)) << l;
}

TEST(ExceptionLogDirectory, DefaultsToTheExecutablesDirectory) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the executable's path from /proc";
#endif
  // The old directory is put back before the expectation runs, so a failed comparison does not
  // leave the changed setting to other tests.
  const std::string previous = EkvoException::SetLogDirectoryForTesting("");
  const std::string dir = EkvoException::LogDirectory();
  EkvoException::SetLogDirectoryForTesting(previous);
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  // The trailing slash matters: std::filesystem treats "/a/b/" and "/a/b" as different paths.
  EXPECT_EQ(fs::path(dir), fs::path(exe.parent_path().string() + "/"));
}

}  // namespace
}  // namespace kvo
