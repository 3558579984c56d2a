#!/usr/bin/env bash
# varnelx converter / tipado: conversions with the ABRASF22 pack shipped in
# providers/ (city JOAOPESSOA), wrong usage, and the control's errors reaching
# the tool's user with status 1. Arguments: the varnelx binary and the source
# directory.
set -u
VARNELX="$1"
SRC="$2"
. "$(dirname "$0")/lib/comum.sh"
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
usage "two typed files" tipado ret-lote a.xml b.xml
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
  # The driver's message, then the folders searched and the city's provider.
  check "$cmd: missing mapping message" 'Arquivo não encontrado: "MappingConverter.txt"' "$(head -n 1 "$tmp/err")"
  check "$cmd: folders searched" "Procurado em: $tmp/, $tmp/esquemas/SAOPAULO/, $tmp/esquemas/." "$(sed -n 2p "$tmp/err")"
  check "$cmd: provider" "A cidade \"SAOPAULO\" é do provedor \"SAOPAULO\" na tabela de cidades, e não há pasta \"SAOPAULO\" em $tmp/esquemas/." "$(sed -n 3p "$tmp/err")"
done

out=$("$VARNELX" converter envio --cidade SAOPAULO --esquemas "$tmp/esquemas" --scripts "$tmp/scripts" - \
  < resposta.xml 2>&1); rc=$?
check "send from stdin: status" 1 "$rc"
check "send from stdin: mapping of the send" 'Arquivo não encontrado: "Mapping.txt"' "$(printf '%s\n' "$out" | head -n 1)"

echo x > "$tmp/esquemas/MappingConverter.txt"
out=$("$VARNELX" tipado ret-cancela --esquemas "$tmp/esquemas" --scripts "$tmp/nada" resposta.xml 2>&1); rc=$?
check "converter error status" 1 "$rc"
check "converter error message" "Diretório dos scripts inválido ou inexistente" "$out"

out=$("$VARNELX" converter ret-lote --esquemas "$tmp/esquemas" --scripts "$tmp/scripts" nenhum.xml 2>&1); rc=$?
check "missing input file status" 1 "$rc"

# Through the shipped pack: text and typed results of the example answers.
pack=(--cidade JOAOPESSOA --esquemas "$SRC/providers" --scripts "$SRC/providers")
ex="$SRC/examples/ABRASF22"
out=$("$VARNELX" converter envio "${pack[@]}" "$ex/lote_rps.tx2"); rc=$?
check "send status" 0 "$rc"
case "$out" in '<?xml'*'<EnviarLoteRpsEnvio'*) ;; *) echo "FAIL: send: not the batch XML: ${out:0:80}"; fail=1 ;; esac

out=$("$VARNELX" converter ret-cancela "${pack[@]}" --campos Status,DataCancelamento --delim-campo '|' \
  "$ex/ret_cancelamento_sucesso.xml"); rc=$?
check "cancel text status" 0 "$rc"
check "cancel text: field list and delimiter" "SUCESSO|$("$VARNELX" tipado ret-cancela "${pack[@]}" \
  "$ex/ret_cancelamento_sucesso.xml" | sed -n 's/^DataCancelamento: //p')" "$(printf '%s' "$out" | tr -d '\r\n')"

out=$("$VARNELX" tipado ret-lote "${pack[@]}" --progresso - < "$ex/ret_consulta_lote_sucesso.xml" 2>"$tmp/err"); rc=$?
check "typed batch status" 0 "$rc"
check "typed batch head" "Status: SUCESSO" "$(printf '%s\n' "$out" | head -n 1)"
n=$(printf '%s\n' "$out" | sed -n 's/^ListaDeNFes.Count: //p')
check "typed batch items listed" "$n" "$(printf '%s\n' "$out" | grep -c '^ListaDeNFes\[[0-9]*\]\.Status: ')"
[ "${n:-0}" -gt 1 ] || { echo "FAIL: typed batch: expected several items, got [$n]"; fail=1; }
xml=$(printf '%s\n' "$out" | grep '^ListaDeNFes\[0\]\.Xml: ')
case "$xml" in *'\r\n'*) ;; *) echo "FAIL: typed batch: Xml without its line breaks on one line: ${xml:0:80}"; fail=1 ;; esac
check "typed batch: one line per property" 0 "$(printf '%s\n' "$out" | grep -vc ': \|:$')"
grep -q '^\[JOAOPESSOA - ConsultarLote\] ' "$tmp/err" || { echo "FAIL: no progress on stderr"; fail=1; }

out=$("$VARNELX" tipado ret-lote "${pack[@]}" "$ex/ret_consulta_lote_erro.xml"); rc=$?
check "error batch status" 0 "$rc"
check "error batch" "Status: ERRO|ListaDeNFes.Count: 0" "$(printf '%s\n' "$out" | grep '^Status\|^ListaDeNFes.Count' | paste -sd'|')"

exit $fail
