// varnelx: the command-line tool. Subcommands are dispatched from here.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("varnelx %s\n", VARNELX_VERSION);
    return 0;
  }
  std::fprintf(stderr, "uso: varnelx --version\n");
  return 2;
}
