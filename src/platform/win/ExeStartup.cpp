// Start-up of the Windows command-line tool: standard output and error are
// switched to binary mode before main runs, so that the XML and result text
// reach a file or pipe byte for byte as on other systems (the C runtime's
// text mode would turn every LF into CR LF). The tool's manifest asks for the
// UTF-8 code page, so its arguments and file names arrive as UTF-8.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <cstdio>

namespace {
__attribute__((constructor)) void BinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}
}  // namespace
#endif
