// kvoNFSeException: the system's own error family and its error log.
//
//   EkvoException                       root of the family, writes no log line
//   ├── EkvoXSDException                schema, namespaces, mapping, XML, TX2, SQL
//   │   ├── EkvoXSDEmptyParent          XML structure does not match the dataset tree
//   │   │   └── EkvoXSDTx2EmptyParent   the same mismatch met while reading TX2
//   │   ├── EkvoXSDFileNotFound         schema or mapping file missing
//   │   └── EkvoXSDStartNodeNotFound    start node not in the schema
//   └── EkvoNFSeException               root of the logged branch
//       ├── EkvoNFSeFileNotFoundException  mapping file found nowhere for a city
//       ├── EkvoNFSeDatasetException       invalid mandatory-field flag
//       ├── EkvoNFSeExecScript             missing or unsafe custom-script arguments
//       └── EkvoNFSeUnknownException       foreign error wrapped by HandleException
//
// Every member of the EkvoNFSeException branch appends one line to
// "nfse_exception.log" in the directory of the running executable when it is
// constructed (not when it is copied or re-thrown):
//
//   [22/12/2026 16:05:01:123] 4711 - EkvoNFSeExecScript : XML não informado!
//
// Usage:  throw EkvoXSDFileNotFound("Arquivo de Schema XML não encontrado");
//         throw EkvoNFSeFileNotFoundException::CreateFmt("Arquivo não encontrado: \"%s\"", name);
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace kvo {

// The platform's format function over an argument pack: CreateFmt's message.
template <class... TArgs>
std::string FormatMessage(std::string_view aFormat, const TArgs&... aArgs) {
  return rtl::Format(aFormat, {rtl::TVarRec(aArgs)...});
}

// Root of the system's error family. Members outside the EkvoNFSeException
// branch carry an empty log name and never touch the log file.
class EkvoException : public rtl::Exception {
 public:
  // Create: an error with the given message.
  explicit EkvoException(std::string aMessage) : EkvoException(std::move(aMessage), "EkvoException", "") {}

  // Create: same as the constructor, for code that mirrors the platform's style.
  static EkvoException Create(std::string aMessage) { return EkvoException(std::move(aMessage)); }
  // CreateFmt: an error whose message is aFormat filled with aArgs (%s, %d, ...).
  template <class... TArgs>
  static EkvoException CreateFmt(std::string_view aFormat, const TArgs&... aArgs) {
    return EkvoException(FormatMessage(aFormat, aArgs...));
  }

  const char* ClassName() const noexcept override { return "EkvoException"; }

  // File name (without directory) of the log this error was written to; empty
  // for every class outside the EkvoNFSeException branch.
  const std::string& NomeLog() const noexcept { return FNomeLog; }

  // Raises EkvoNFSeUnknownException ("Ocorreu um erro inesperado: %s" with the
  // message of aException) unless aException belongs to this family, in which
  // case it returns without effect.
  static void HandleException(const std::exception& aException);

  // Redirects the log file to aDirectory for the whole process and returns the
  // previous setting. Meant for tests, which must not write beside the test
  // binary; the empty text restores the default (the executable's directory).
  static std::string SetLogDirectoryForTesting(std::string aDirectory);
  // The directory the log file is written to, ending in a path delimiter.
  static std::string LogDirectory();

 protected:
  // Builds the error and, when aNomeLog is not empty, appends its log line
  // naming aClassName. A failing log write is swallowed: the error being
  // built always reaches its catcher with its own class and message.
  EkvoException(std::string aMessage, const char* aClassName, const char* aNomeLog);

  std::string FNomeLog;  // log file name; empty means no log line
};

// Root of the XSD dataset model's and the engines' errors; writes no log line.
class EkvoXSDException : public EkvoException {
 public:
  explicit EkvoXSDException(std::string aMessage)
      : EkvoException(std::move(aMessage), "EkvoXSDException", "") {}
  static EkvoXSDException Create(std::string aMessage) { return EkvoXSDException(std::move(aMessage)); }
  template <class... TArgs>
  static EkvoXSDException CreateFmt(std::string_view aFormat, const TArgs&... aArgs) {
    return EkvoXSDException(FormatMessage(aFormat, aArgs...));
  }
  const char* ClassName() const noexcept override { return "EkvoXSDException"; }

 protected:
  EkvoXSDException(std::string aMessage, const char* aClassName)
      : EkvoException(std::move(aMessage), aClassName, "") {}
};

// Root of the NFS-e driver layer's errors: every member logs one line.
class EkvoNFSeException : public EkvoException {
 public:
  // Name of the log file of this branch.
  static constexpr const char* kNomeLog = "nfse_exception.log";

  explicit EkvoNFSeException(std::string aMessage)
      : EkvoException(std::move(aMessage), "EkvoNFSeException", kNomeLog) {}
  static EkvoNFSeException Create(std::string aMessage) { return EkvoNFSeException(std::move(aMessage)); }
  template <class... TArgs>
  static EkvoNFSeException CreateFmt(std::string_view aFormat, const TArgs&... aArgs) {
    return EkvoNFSeException(FormatMessage(aFormat, aArgs...));
  }
  const char* ClassName() const noexcept override { return "EkvoNFSeException"; }

 protected:
  EkvoNFSeException(std::string aMessage, const char* aClassName)
      : EkvoException(std::move(aMessage), aClassName, kNomeLog) {}
};

// Declares a member of the family that adds only its name; the log behaviour
// comes from the branch it descends from.
#define KVO_DECLARE_EXCEPTION(Name, Base)                                          \
  class Name : public Base {                                                       \
   public:                                                                         \
    explicit Name(std::string aMessage) : Base(std::move(aMessage), #Name) {}      \
    static Name Create(std::string aMessage) { return Name(std::move(aMessage)); } \
    template <class... TArgs>                                                      \
    static Name CreateFmt(std::string_view aFormat, const TArgs&... aArgs) {       \
      return Name(::kvo::FormatMessage(aFormat, aArgs...));                        \
    }                                                                              \
    const char* ClassName() const noexcept override { return #Name; }              \
                                                                                   \
   protected:                                                                      \
    Name(std::string aMessage, const char* aClassName)                             \
        : Base(std::move(aMessage), aClassName) {}                                 \
  }

// XML whose structure does not match the dataset tree.
KVO_DECLARE_EXCEPTION(EkvoXSDEmptyParent, EkvoXSDException);
// The same mismatch met while a TX2 file is read.
KVO_DECLARE_EXCEPTION(EkvoXSDTx2EmptyParent, EkvoXSDEmptyParent);
// A schema or mapping file that does not exist.
KVO_DECLARE_EXCEPTION(EkvoXSDFileNotFound, EkvoXSDException);
// The configured start node is not in the schema.
KVO_DECLARE_EXCEPTION(EkvoXSDStartNodeNotFound, EkvoXSDException);

// A mapping file found in none of the places searched for a city.
KVO_DECLARE_EXCEPTION(EkvoNFSeFileNotFoundException, EkvoNFSeException);
// An invalid mandatory-field flag in the invoice datasets.
KVO_DECLARE_EXCEPTION(EkvoNFSeDatasetException, EkvoNFSeException);
// Missing or unsafe arguments of the custom-script conversion.
KVO_DECLARE_EXCEPTION(EkvoNFSeExecScript, EkvoNFSeException);
// An error from outside the family, wrapped by HandleException.
KVO_DECLARE_EXCEPTION(EkvoNFSeUnknownException, EkvoNFSeException);

}  // namespace kvo
