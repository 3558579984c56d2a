// Fuzzes the C library's entry points end to end with the shipped ABRASF22
// pack (city JOAOPESSOA). The first byte picks the operation and whether the
// typed method runs; the first line after it is the parameter (send
// parameters or field list), the rest the content (a TX2 batch or an
// answer). The second byte's low bits choose the batch encoding setting.
// Whatever the input, a call answers a status, and every text the library
// hands out (output, property values, messages) is NUL-terminated UTF-8
// without a character XML cannot hold in a conversion's output.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "capi/varnelx.h"
#include "platform/rtl/Utf8.h"

namespace {

void CheckText(const char* aText, const char* aWhat, bool aXml) {
  if (!aText) return;
  if (!rtl::IsValidUtf8(aText) || (aXml && rtl::FindXmlInvalidChar(aText))) {
    std::fprintf(stderr, "%s is not what the header promises\n", aWhat);
    std::abort();
  }
}

vx_control* Control() {
  static vx_control* control = [] {
    vx_control* c = nullptr;
    if (vx_control_new(&c) != VX_OK) std::abort();
    const std::string providers = std::string(VARNELX_SOURCE_DIR) + "/providers";
    vx_control_set(c, VX_CIDADE, "JOAOPESSOA");
    vx_control_set(c, VX_DIRETORIO_ESQUEMAS, providers.c_str());
    vx_control_set(c, VX_DIRETORIO_SCRIPTS, providers.c_str());
    return c;
  }();
  return control;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  static const char* const kEncodings[] = {"utf-8", "auto", "windows-1252", "utf-8"};
  vx_control* c = Control();
  vx_control_set(c, VX_CODIFICACAO_TX2, kEncodings[aData[1] % 4]);
  const vx_operacao op = static_cast<vx_operacao>(aData[0] % 7);
  const bool typed = (aData[0] / 7) % 2 == 1 && op != VX_ENVIO;
  std::string parameter;
  const std::string content = vxfuzz::SplitFirstLine(vxfuzz::Text(aData + 2, aSize - 2), parameter);
  if (typed) {
    vx_resultado* r = nullptr;
    if (vx_converter_tipo(c, op, content.c_str(), &r) == VX_OK) {
      int32_t n = 0;
      vx_resultado_property_count(r, &n);
      for (int32_t i = 0; i < n; ++i) {
        char* name = nullptr;
        if (vx_resultado_property_name(r, i, &name) != VX_OK) continue;
        char* value = nullptr;
        if (vx_resultado_get(r, name, &value) == VX_OK) CheckText(value, "a property value", false);
        vx_free(value);
        vx_free(name);
      }
      vx_resultado_free(r);
    }
  } else {
    char* out = nullptr;
    if (vx_converter(c, op, content.c_str(), parameter.c_str(), &out) == VX_OK) CheckText(out, "an output", true);
    vx_free(out);
  }
  CheckText(vx_control_last_error(c), "a message", false);
  CheckText(vx_control_last_error_class(c), "an error class", false);
  return 0;
}
