// The debugger-output channel.
#include "platform/rtl/Debug.h"

#include <memory>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
// windows.h maps the name to its own A/W function; the Windows call below uses
// OutputDebugStringW directly.
#undef OutputDebugString

#include "platform/rtl/Utf8.h"
#endif

namespace rtl {

namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

// Held through a shared pointer so that a call in progress keeps its sink
// alive while another thread replaces it.
std::shared_ptr<TDebugOutputSink>& SinkSlot() {
  static std::shared_ptr<TDebugOutputSink> slot;
  return slot;
}

}  // namespace

void OutputDebugString(std::string_view aText) {
  std::shared_ptr<TDebugOutputSink> sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = SinkSlot();
  }
  if (sink && *sink) {
    // Calls are serialised so that a sink need not be thread-safe itself.
    static std::mutex callMutex;
    std::lock_guard<std::mutex> calling(callMutex);
    (*sink)(aText);
    return;
  }
#ifdef _WIN32
  const std::u16string w = Utf8ToUtf16(aText);
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(w.c_str()));
#endif
}

TDebugOutputSink SetDebugOutputSink(TDebugOutputSink aSink) {
  std::shared_ptr<TDebugOutputSink> next = aSink ? std::make_shared<TDebugOutputSink>(std::move(aSink)) : nullptr;
  std::lock_guard<std::mutex> lock(SinkMutex());
  std::shared_ptr<TDebugOutputSink> previous = std::move(SinkSlot());
  SinkSlot() = std::move(next);
  return previous ? *previous : TDebugOutputSink();
}

}  // namespace rtl
