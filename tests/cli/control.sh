#!/usr/bin/env bash
# varnelx converter / tipado: wrong usage, and the control's errors reaching
# the tool's user with status 1. Arguments: the varnelx binary and the source
# directory.
set -u
VARNELX="$1"
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    fail=1
  fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/esquemas" "$tmp/scripts"
echo '<ConsultarLoteRpsResposta/>' > "$tmp/resposta.xml"
cd "$tmp"

usage() {  # usage NAME ARGS...: status 2 and the usage line on stderr
  local name="$1"; shift
  err=$("$VARNELX" "$@" 2>&1 >/dev/null); rc=$?
  check "$name status" 2 "$rc"
  case "$err" in *"uso: varnelx"*) ;; *) echo "FAIL: $name: no usage line in [$err]"; fail=1 ;; esac
}
usage "no operation" converter
usage "unknown operation" converter ret-tudo resposta.xml
usage "no file" converter ret-lote --cidade X
usage "two files" converter ret-lote a.xml b.xml
usage "unknown option" tipado ret-lote --lista X resposta.xml
usage "typed send" tipado envio resposta.xml
usage "typed field list" tipado ret-lote --campos Status resposta.xml
usage "params of an answer" converter ret-lote --params A=1 resposta.xml
usage "field list of the send" converter envio --campos Status lote.tx2
usage "load outside personalizado" converter ret-lote --load L resposta.xml
usage "missing option value" converter ret-lote resposta.xml --cidade

# The control's errors: the system's message on stderr, status 1, nothing on stdout.
for cmd in "converter ret-lote" "tipado ret-lote" "converter personalizado --load L --output O"; do
  out=$("$VARNELX" $cmd --cidade SAOPAULO --esquemas "$tmp/esquemas" --scripts "$tmp/scripts" resposta.xml 2>"$tmp/err"); rc=$?
  check "$cmd: missing mapping status" 1 "$rc"
  check "$cmd: missing mapping stdout" "" "$out"
  check "$cmd: missing mapping message" 'Arquivo não encontrado: "MappingConverter.txt"' "$(cat "$tmp/err")"
done

out=$("$VARNELX" converter envio --cidade SAOPAULO --esquemas "$tmp/esquemas" --scripts "$tmp/scripts" - \
  < resposta.xml 2>&1); rc=$?
check "send from stdin: status" 1 "$rc"
check "send from stdin: mapping of the send" 'Arquivo não encontrado: "Mapping.txt"' "$out"

echo x > "$tmp/esquemas/MappingConverter.txt"
out=$("$VARNELX" tipado ret-cancela --esquemas "$tmp/esquemas" --scripts "$tmp/nada" resposta.xml 2>&1); rc=$?
check "converter error status" 1 "$rc"
check "converter error message" "Diretório dos scripts inválido ou inexistente" "$out"

out=$("$VARNELX" converter ret-lote --esquemas "$tmp/esquemas" --scripts "$tmp/scripts" nenhum.xml 2>&1); rc=$?
check "missing input file status" 1 "$rc"

exit $fail
