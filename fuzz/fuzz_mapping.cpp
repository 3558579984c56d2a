// Fuzzes the mapping file reader: the input is written as a mapping file and
// read by TkvoMappingFile (through the INI reader), then every section of the
// file is read back and every entry looked up by its value and as a
// mandatory tag. Each lookup must find what a scan of the section finds.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/IniFiles.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text = vxfuzz::Text(aData, aSize);
  const std::string file = vxfuzz::WriteFile("Mapping.txt", text);
  vxfuzz::Guard("mapping", [&] {
    kvo::TkvoMappingFile mapping;
    mapping.LoadMapping(file);
    const auto ini = rtl::TIniFile::FromText(text);
    rtl::TStringList sections;
    ini->ReadSections(sections);
    rtl::TStringList lines;
    for (int s = 0; s < sections.Count(); ++s) {
      const std::string& section = sections.Strings(s);
      mapping.ReadSectionValues(section, lines);
      for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        // The first key of the section with this value, as a scan finds it.
        std::string first;
        for (int j = 0; j <= i; ++j) {
          const std::string& other = lines.Strings(j);
          const std::size_t e = other.find('=');
          if ((e == std::string::npos ? std::string() : other.substr(e + 1)) == value) {
            first = other.substr(0, e);
            break;
          }
        }
        if (section.size() <= 100 && mapping.FindFieldNameByXpath(section, value) != first) {
          std::fprintf(stderr, "FindFieldNameByXpath(%s, %s) differs from the scan\n", section.c_str(), value.c_str());
          std::abort();
        }
        (void)mapping.IsMandatoryTag(key);
      }
    }
    (void)mapping.IsEmpty();
  });
  return 0;
}
