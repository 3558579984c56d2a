#!/usr/bin/env bash
# Cross-builds libxml2 and PCRE2 for 64-bit Windows from Debian's own source packages
# (upstream tarball plus Debian's patches, security fixes included), as static libraries
# below OUT/prefix. A second run with the same source versions does nothing.
#   cmake/windows-deps.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
src=$out/src prefix=$out/prefix
mkdir -p "$src"
sudo=""
[[ $(id -u) != 0 ]] && sudo="sudo"

# A deb-src entry equal to the machine's deb entries, so that apt-get source works.
ensure_deb_src() {
  apt-cache showsrc libxml2 2>/dev/null | grep -q '^Package: libxml2' && return 0
  local f=/etc/apt/sources.list.d/varnelx-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$f" >/dev/null
  elif [[ -f /etc/apt/sources.list ]]; then
    f=/etc/apt/sources.list.d/varnelx-deb-src.list
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee "$f" >/dev/null
  fi
  $sudo apt-get update -qq
}

# fetch PKG: the newest source the archive offers; when a mirror lacks the newest upload
# (a security upload not yet there), the release's own version.
fetch() {
  local pkg=$1
  ( cd "$src" && { apt-get source --download-only -qq "$pkg" 2>/dev/null ||
                   apt-get source --download-only -qq "$pkg/$(. /etc/os-release; echo "$VERSION_CODENAME")"; } )
}

ensure_deb_src
want=$(for p in libxml2 pcre2; do apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -1; done | tr '\n' ' ')
if [[ -f $prefix/.stamp && $(cat "$prefix/.stamp") == "$want" ]]; then
  echo "libxml2 e PCRE2 para Windows já construídos de: $(cat "$prefix/.sources" 2>/dev/null)"; exit 0
fi
rm -rf "$src"/* "$out/build" "$prefix"
fetch libxml2
fetch pcre2
cd "$src"
dpkg-source -x --no-check libxml2_*.dsc libxml2 >/dev/null
dpkg-source -x --no-check pcre2_*.dsc pcre2 >/dev/null

tc=$here/mingw-w64-x86_64.cmake
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
# PCRE2 as Debian configures it for amd64 (Unicode, JIT), 8-bit library only, no tools.
cmake -S pcre2 -B "$out/build/pcre2" "${common[@]}" -DBUILD_STATIC_LIBS=ON -DPCRE2_SUPPORT_JIT=ON \
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/build/pcre2" -j4 >/dev/null
cmake --install "$out/build/pcre2" >/dev/null
# libxml2 with the parser, tree, XPath, schemas and output the system uses; no network
# client (documents are always read from memory and never fetch anything), no
# compression, no Python, no programs.
cmake -S libxml2 -B "$out/build/libxml2" "${common[@]}" -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
  -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_MODULES=OFF \
  -DLIBXML2_WITH_CATALOG=OFF >/dev/null
cmake --build "$out/build/libxml2" -j4 >/dev/null
cmake --install "$out/build/libxml2" >/dev/null
echo "$want" > "$prefix/.stamp"
built=$(cd "$src" && ls libxml2_*.dsc pcre2_*.dsc | sed 's/\.dsc$//' | tr '\n' ' ')
echo "$built" > "$prefix/.sources"
echo "libxml2 e PCRE2 para Windows construídos de: $built"
