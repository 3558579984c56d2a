// Fuzzes the typed results through the C library: the first byte picks the
// result kind, the second the field delimiter, the rest is the result text
// loaded into it. Every property is read by name, and for the batch kinds
// every item with its properties. What the library hands out must be
// NUL-terminated UTF-8, and a load may fail only with VX_ERRO or
// VX_ARGUMENTO_INVALIDO.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "capi/varnelx.h"
#include "platform/rtl/Utf8.h"

namespace {

void CheckText(const char* aText, const char* aWhat) {
  if (aText && !rtl::IsValidUtf8(aText)) {
    std::fprintf(stderr, "%s is not UTF-8\n", aWhat);
    std::abort();
  }
}

void ReadAll(vx_resultado* aResult, int aDepth) {
  int32_t count = 0;
  if (vx_resultado_property_count(aResult, &count) != VX_OK) return;
  int32_t status = 0;
  (void)vx_resultado_status(aResult, &status);
  for (int32_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (vx_resultado_property_name(aResult, i, &name) != VX_OK) continue;
    CheckText(name, "a property name");
    char* value = nullptr;
    if (vx_resultado_get(aResult, name, &value) == VX_OK) CheckText(value, "a property value");
    vx_free(value);
    vx_free(name);
  }
  CheckText(vx_resultado_last_error(aResult), "a message");
  int32_t items = 0;
  if (aDepth > 0 || vx_resultado_count(aResult, &items) != VX_OK) return;
  for (int32_t i = 0; i < items && i < 64; ++i) {
    vx_resultado* item = nullptr;
    if (vx_resultado_item(aResult, i, &item) != VX_OK) continue;
    ReadAll(item, aDepth + 1);
    vx_resultado_free(item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  static const char* const kDelimiters[] = {";", "|", "$", "", "<!--"};
  const vx_tipo_resultado kind = static_cast<vx_tipo_resultado>(aData[0] % 6);
  const char* delimiter = kDelimiters[aData[1] % 5];
  const std::string text = vxfuzz::Text(aData + 2, aSize - 2);  // a NUL ends it for the library, as for any C host
  vx_resultado* result = nullptr;
  if (vx_resultado_new(kind, &result) != VX_OK) return 0;
  const vx_status s = vx_resultado_load(result, text.c_str(), delimiter);
  if (s != VX_OK && s != VX_ERRO && s != VX_ARGUMENTO_INVALIDO) {
    std::fprintf(stderr, "load answered %d\n", s);
    std::abort();
  }
  CheckText(vx_resultado_last_error(result), "a message");
  ReadAll(result, 0);
  vx_resultado_free(result);
  return 0;
}
