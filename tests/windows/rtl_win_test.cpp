// The Windows code paths of the runtime library and of the utility layer,
// run under Wine by tests/windows/run.sh:
//   rtl_win_test.exe PASTA_TEMPORARIA "Жук 😀"
// Prints "ok <name>" or "FALHA <name>: <detail>" per check; exit 1 on a failure.
#include <windows.h>
#undef OutputDebugString  // windows.h maps the name to OutputDebugStringA

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "driver/kvoNFSeUtils.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/ThreadOwn.h"
#include "support/kvoHelmUtils.h"
#include "support/kvoNFSeException.h"

namespace {

int gFalhas = 0;

// A per-thread object that, when destroyed, asks the heap for blocks of its
// own size: none may lie on the object, whose memory is still in use.
int gSondasDestruidas = 0, gSondasSobreMemoriaLivre = 0;
struct TSonda {
  char Bytes[296] = {};
  std::string Texto = std::string(100, 's');
  ~TSonda() {
    void* blocos[64];
    bool livre = false;
    for (void*& b : blocos) {
      b = std::malloc(sizeof(TSonda));
      const char* c = static_cast<const char*>(b);
      const char* eu = reinterpret_cast<const char*>(this);
      if (c && c < eu + sizeof(TSonda) && eu < c + sizeof(TSonda)) livre = true;
    }
    for (void* b : blocos) std::free(b);
    ++gSondasDestruidas;
    if (livre) ++gSondasSobreMemoriaLivre;
  }
};

void Check(bool aOk, const char* aName, const std::string& aDetail = {}) {
  if (aOk) {
    std::printf("ok %s\n", aName);
  } else {
    std::printf("FALHA %s: %s\n", aName, aDetail.c_str());
    ++gFalhas;
  }
}

void Equal(const std::string& aGot, const std::string& aWant, const char* aName) {
  Check(aGot == aWant, aName, "\"" + aGot + "\" em vez de \"" + aWant + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string tmp = rtl::IncludeTrailingPathDelimiter(argv[1]);

  // Paths and drive letters.
  Equal(std::string(1, rtl::PathDelim), "\\", "PathDelim");
  Equal(rtl::ExpandFileName("C:\\dados\\..\\esquemas\\.\\ABRASF22"), "C:\\esquemas\\ABRASF22",
        "ExpandFileName resolve . e ..");
  Equal(rtl::ExpandFileName("C:/dados/esquemas/"), "C:\\dados\\esquemas\\", "ExpandFileName aceita / e mantém a barra final");
  Equal(rtl::ExtractFilePath("C:\\dados\\Mapping.txt"), "C:\\dados\\", "ExtractFilePath");
  Equal(rtl::ExtractFilePath("C:Mapping.txt"), "C:", "ExtractFilePath com só a letra da unidade");
  Equal(rtl::ExtractFileDir("C:\\"), "C:\\", "ExtractFileDir da raiz da unidade");
  Equal(rtl::ExtractFileDir("C:\\dados\\x.txt"), "C:\\dados", "ExtractFileDir");
  Equal(rtl::ExtractFileName("C:\\dados\\x.txt"), "x.txt", "ExtractFileName");
  Equal(rtl::IncludeTrailingPathDelimiter("C:\\dados"), "C:\\dados\\", "IncludeTrailingPathDelimiter");
  Equal(rtl::ExtractRelativePath("C:\\a\\b\\", "c:\\A\\c\\x.txt"), "..\\c\\x.txt",
        "ExtractRelativePath ignora a caixa das pastas");
  {
    const std::string cwd = rtl::GetCurrentDir();
    Check(cwd.size() >= 3 && cwd[1] == ':' && cwd[2] == '\\', "GetCurrentDir com letra de unidade", cwd);
    Equal(rtl::ExpandFileName("rel\\x.txt"), rtl::IncludeTrailingPathDelimiter(cwd) + "rel\\x.txt",
          "ExpandFileName relativo à pasta corrente");
  }
  // A local drive is no network share: the expanded path stays as it is.
  Equal(rtl::ExpandUNCFileName("C:\\windows\\..\\dados"), "C:\\dados", "ExpandUNCFileName em unidade local");
  Equal(rtl::ExpandUNCFileName("\\\\servidor\\share\\x"), "\\\\servidor\\share\\x", "ExpandUNCFileName de um UNC");
  Equal(kvo::ExpandirPasta("C:\\dados\\.\\"), "C:\\dados\\", "ExpandirPasta (raiz dos esquemas)");

  // The running executable.
  {
    const std::string exe = rtl::ExecutablePath();
    Check(rtl::SameText(rtl::ExtractFileName(exe), "rtl_win_test.exe") && exe[1] == ':', "ExecutablePath", exe);
  }

  // The command line, by the system's rules and in full Unicode (this program's own
  // argv holds the ANSI code page's version of the argument: "??? ??").
  Check(rtl::ParamCount() == argc - 1, "ParamCount", std::to_string(rtl::ParamCount()));
  Equal(rtl::ParamStr(2), "\xD0\x96\xD1\x83\xD0\xBA \xF0\x9F\x98\x80", "ParamStr em UTF-8");

  // Files with names outside ASCII and the code page, written and read back.
  const std::string pasta = tmp + "S\xC3\xA3o Jo\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80";
  Check(rtl::ForceDirectories(pasta + "\\sub"), "ForceDirectories com nome Unicode", pasta);
  Check(rtl::DirectoryExists(pasta), "DirectoryExists com nome Unicode");
  const std::string arquivo = pasta + "\\Ma\xC3\xA7\xC3\xA3.txt";
  rtl::WriteTextFile(arquivo, "\xEF\xBB\xBFlinha \xC3\xA7\r\n");
  Check(rtl::FileExists(arquivo), "FileExists com nome Unicode");
  Equal(rtl::ReadTextFile(arquivo), "linha \xC3\xA7\r\n", "ReadTextFile tira a marca UTF-8");
  // Windows file names ignore case: the name as asked for is found directly.
  Equal(rtl::FindEntryIgnoreCase(pasta, "MA\xC3\xA7\xC3\xA3.TXT", rtl::TEntryKind::ekFile), "MA\xC3\xA7\xC3\xA3.TXT",
        "FindEntryIgnoreCase");
  Equal(rtl::FindEntryIgnoreCase(pasta, "sub", rtl::TEntryKind::ekFile), "", "FindEntryIgnoreCase respeita o tipo");

  // The utility layer on Windows paths.
  kvo::TkvoHelmUtils utils;
  Equal(utils.ExpandPath(pasta + "\\sub\\..\\"), pasta + "\\", "TkvoHelmUtils.ExpandPath de pasta");
  Equal(utils.LoadFromFile(arquivo), "linha \xC3\xA7\r\n", "TkvoHelmUtils.LoadFromFile");
  const std::string log = pasta + "\\registro.log";
  utils.AppendToFile("um", log);
  utils.AppendToFile("dois\r\n", log);
  Equal(rtl::ReadFileBytes(log), "um\r\ndois\r\n", "TkvoHelmUtils.AppendToFile cria e acrescenta");

  // Appends from two threads never interleave.
  {
    const std::string par = pasta + "\\paralelo.log";
    auto escrever = [&](char c) {
      const std::string linha = std::string(200, c) + "\r\n";
      for (int i = 0; i < 200; ++i) rtl::AppendTextFileAtomic(par, linha);
    };
    std::thread a(escrever, 'a'), b(escrever, 'b');
    a.join();
    b.join();
    const std::string tudo = rtl::ReadFileBytes(par);
    bool inteiras = tudo.size() == 400u * 202u;
    for (std::size_t p = 0; inteiras && p < tudo.size(); p += 202)
      inteiras = tudo.compare(p, 202, std::string(200, tudo[p]) + "\r\n") == 0;
    Check(inteiras, "AppendTextFileAtomic de duas threads: linhas inteiras", std::to_string(tudo.size()) + " bytes");
  }

  // Per-thread objects of threads that end are destroyed on live memory (the
  // runtime's own thread-local storage is freed before its destructors run).
  {
    for (int i = 0; i < 3; ++i) {
      std::thread t([] { rtl::ThreadOwn<TSonda>().Texto += "x"; });
      t.join();
    }
    Check(gSondasDestruidas == 3 && gSondasSobreMemoriaLivre == 0,
          "ThreadOwn: o objeto da thread é destruído quando ela termina, sobre memória viva",
          std::to_string(gSondasDestruidas) + " destruídos, " + std::to_string(gSondasSobreMemoriaLivre) +
              " sobre memória já liberada");
  }

  // The error log line carries the operating system's thread id.
  {
    kvo::EkvoException::SetLogDirectoryForTesting(pasta);
    try {
      throw kvo::EkvoNFSeException("teste de registro");
    } catch (const kvo::EkvoException&) {
    }
    const std::string linha = rtl::ReadFileBytes(pasta + "\\nfse_exception.log");
    const std::string id = " " + std::to_string(GetCurrentThreadId()) + " - EkvoNFSeException : teste de registro";
    Check(linha.find(id) != std::string::npos && linha[0] == '[', "nfse_exception.log com o id da thread", linha);
  }

  // Debugger output: the installed sink receives the text; without one the
  // text goes to OutputDebugStringW.
  {
    std::string recebido;
    rtl::SetDebugOutputSink([&](std::string_view t) { recebido = std::string(t); });
    rtl::OutputDebugString("depura\xC3\xA7\xC3\xA3o");
    rtl::SetDebugOutputSink({});
    Equal(recebido, "depura\xC3\xA7\xC3\xA3o", "OutputDebugString com coletor");
    rtl::OutputDebugString("sem coletor \xC3\xA7");  // reaches OutputDebugStringW
  }

  std::printf("%s\n", gFalhas ? "FALHAS" : "TUDO OK");
  return gFalhas ? 1 : 0;
}
