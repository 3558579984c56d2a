# Shared by the tool's shell tests (sourced, never run as a test itself):
# `fail` collects the result, `check NAME EXPECTED ACTUAL` compares one value,
# and `tmp` is a scratch folder removed when the test ends.
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    fail=1
  fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
