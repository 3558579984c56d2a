#!/usr/bin/env bash
# Sets up a Debian 12 machine for VarnelX and builds it.
#   ./setup.sh                 install packages, configure and build into build/
#   ./setup.sh --test          the same, then run the whole test suite
#   ./setup.sh --sanitize      build into build-asan/ with AddressSanitizer and UBSan
#   ./setup.sh --bench         build the benchmarks (Release) into build-bench/
#   ./setup.sh --tsan          build into build-tsan/ with ThreadSanitizer; with --test, run the
#                              tests that use several threads (names holding "Thread")
#   ./setup.sh --windows       cross-compile for 64-bit Windows into build-windows/ (varnelx.exe,
#                              libvarnelx.dll, VarnelX.ocx); with --test, run tests/windows/run.sh
# Installing is idempotent: packages already present are not fetched again.
set -euo pipefail
cd "$(dirname "$0")"

run_tests=0 sanitize=0 bench=0 tsan=0 windows=0 werror=OFF
for a in "$@"; do
  case "$a" in
    --test) run_tests=1 ;;
    --sanitize) sanitize=1 ;;
    --bench) bench=1 ;;
    --tsan) tsan=1 ;;
    --werror) werror=ON ;;
    --windows) windows=1 ;;
    *) echo "setup.sh: opção desconhecida: $a" >&2; exit 2 ;;
  esac
done

packages=(g++ cmake ninja-build pkg-config libxml2-dev libxml2-utils libpcre2-dev libgtest-dev libgmock-dev
          libbenchmark-dev postgresql python3 python3-pytest python3-setuptools python3-wheel python3-venv lua5.4 git
          libcpp-httplib-dev nlohmann-json3-dev curl)
# the conformance programs' expected outputs are checked against Free Pascal when testing
if ((run_tests)) && ! ((windows)); then
  packages+=(fp-compiler fp-units-rtl)
fi
if ((windows)); then
  packages+=(mingw-w64 mingw-w64-tools wine wine64 libwine-dev dpkg-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) != 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ((windows)); then
  # libxml2 and PCRE2 from Debian's source packages, then the project, cross-compiled.
  cmake/windows-deps.sh build-windows/deps
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVARNELX_TESTS=OFF -DVARNELX_WERROR=$werror >/dev/null
  cmake --build build-windows -j4
  if ((run_tests)); then tests/windows/run.sh; fi
  exit 0
fi

dir=build
flags=(-DVARNELX_WERROR=$werror)
if ((sanitize)); then dir=build-asan; flags+=(-DVARNELX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); fi
if ((tsan)); then dir=build-tsan; flags+=(-DVARNELX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo); fi
if ((bench)); then dir=build-bench; flags+=(-DVARNELX_BENCH=ON -DVARNELX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release); fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
if ((run_tests)); then
  if ((tsan)); then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
      ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -R 'Thread'
  else
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
  fi
fi
