// Fuzzes the text parsers of the runtime library. The first byte picks the
// parser, the rest is its input:
//   0 INI text (TIniFile::FromText), then every section and key read back
//   1 TStringList Text, CommaText and DelimitedText (second byte: delimiter
//     and strict flag), each written back and read again
//   2 Format with the input as the format string over a fixed argument list
//   3 FormatDateTime with the input as the pattern, and the date readers
//     on the input as text
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"

namespace {

void Ini(const std::string& aText) {
  auto ini = rtl::TIniFile::FromText(aText, "fuzz.ini");
  rtl::TStringList sections;
  ini->ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    rtl::TStringList keys;
    ini->ReadSection(sections.Strings(i), keys);
    for (int k = 0; k < keys.Count(); ++k) {
      (void)ini->ReadString(sections.Strings(i), keys.Strings(k), "");
      (void)ini->ReadInteger(sections.Strings(i), keys.Strings(k), 0);
    }
  }
}

void Lists(const std::string& aText) {
  if (aText.empty()) return;
  const char delimiter = aText[0] == '\0' ? ',' : aText[0];
  const std::string body = aText.substr(1);
  rtl::TStringList l;
  l.SetText(body);
  l.SetText(l.Text());
  l.SetCommaText(body);
  const std::string comma = l.CommaText();
  rtl::TStringList back;
  back.SetCommaText(comma);
  if (back.Count() != l.Count() && !comma.empty()) {
    std::fprintf(stderr, "CommaText did not read back: %d items became %d\n", l.Count(), back.Count());
    std::abort();
  }
  l.SetDelimiter(static_cast<char>(delimiter & 0x7f));
  l.SetStrictDelimiter((delimiter & 0x80) != 0);
  l.SetDelimitedText(body);
  l.SetDelimitedText(l.DelimitedText());
}

void Formats(const std::string& aText) {
  const std::vector<rtl::TVarRec> args = {rtl::TVarRec(42), rtl::TVarRec("texto"), rtl::TVarRec(3.25),
                                          rtl::TVarRec(int64_t{-7}), rtl::TVarRec('c'), rtl::TVarRec(true)};
  (void)rtl::Format(aText, args);
  (void)rtl::FormatFloat(aText, -1234.5678);
}

void Dates(const std::string& aText) {
  (void)rtl::FormatDateTime(aText, 45291.75);
  (void)rtl::FormatDateTime(aText, -693593.5);
  rtl::TDateTime d = 0;
  (void)rtl::TryStrToDate(aText, d);
  (void)rtl::TryStrToTime(aText, d);
  (void)rtl::TryStrToDateTime(aText, d);
  (void)rtl::StrToDate(aText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  const std::string text = vxfuzz::Text(aData + 1, aSize - 1);
  switch (aData[0] % 4) {
    case 0: vxfuzz::Guard("ini", [&] { Ini(text); }); break;
    case 1: vxfuzz::Guard("lists", [&] { Lists(text); }); break;
    case 2: vxfuzz::Guard("format", [&] { Formats(text); }); break;
    default: vxfuzz::Guard("dates", [&] { Dates(text); }); break;
  }
  return 0;
}
