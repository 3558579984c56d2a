// The debugger-output channel. On Windows the text goes to the operating
// system's debug output; elsewhere to a replaceable, process-wide sink that
// writes nothing until one is installed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rtl {

// Receives each text passed to OutputDebugString.
using TDebugOutputSink = std::function<void(std::string_view aText)>;

// Hands aText to the debugger-output channel. Safe from any thread; the sink
// is called by one thread at a time and must not call OutputDebugString itself.
void OutputDebugString(std::string_view aText);
// Installs aSink (an empty function removes it) and returns the previous one.
TDebugOutputSink SetDebugOutputSink(TDebugOutputSink aSink);

}  // namespace rtl
