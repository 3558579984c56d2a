// kvoHelmUtils: the file and path services the system relies on — path
// expansion, whole-file reading and appending to a file. They are the
// system's own layer here; no separate server is contacted.
#pragma once

#include <string>

#include "platform/rtl/Classes.h"

namespace kvo {

// TkvoHelmUtils: created where needed, used on the caller's thread, freed
// after use. Failures raise the platform's file errors (rtl::EFOpenError,
// rtl::EFCreateError).
class TkvoHelmUtils : public rtl::TComponent {
 public:
  // The system always creates it without owner.
  explicit TkvoHelmUtils(rtl::TComponent* AOwner = nullptr) : rtl::TComponent(AOwner) {}
  std::string ClassName() const override { return "TkvoHelmUtils"; }

  // The absolute form of aPath: a relative path is anchored at the process's
  // current directory, "." and ".." steps are resolved by text, and a path
  // given with a trailing delimiter keeps one. The empty path gives the
  // current directory with a trailing delimiter. Nothing is checked for
  // existence.
  virtual std::string ExpandPath(const std::string& aPath);

  // The whole content of the text file aFilename as UTF-8, decoded by its
  // byte-order mark (UTF-8, UTF-16 LE/BE); without a mark, valid UTF-8 is
  // taken as is and anything else as Windows-1252.
  virtual std::string LoadFromFile(const std::string& aFilename);

  // Adds aContent at the end of aFilename, creating the file when missing,
  // and ends the entry with CR LF unless aContent already ends with a line
  // break. The entry is written in one append, so entries from two threads or
  // processes never interleave. Text is stored as UTF-8 without a mark.
  virtual void AppendToFile(const std::string& aContent, const std::string& aFilename);
};

}  // namespace kvo
