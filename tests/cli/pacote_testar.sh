#!/usr/bin/env bash
# varnelx pacote testar on a copy of the ABRASF22 pack and its cases: the
# default cases folder, a changed expected file reported with the difference,
# --atualizar, cases that expect an error, invalid cases, --casos, and
# --validar catching a value longer than the schema allows with a field-level
# message. Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
SRC="$2"
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/providers" "$tmp/examples"
cp -r "$SRC/providers/ABRASF22" "$SRC/providers/Comum" "$tmp/providers/"
cp -r "$SRC/examples/ABRASF22" "$tmp/examples/"
ex="$tmp/examples/ABRASF22"
n=$(ls "$ex"/*.caso | wc -l | tr -d ' ')
expect() {  # expect NAME STATUS PATTERN (a grep -F pattern on one line of the output)
  if [ "$rc" != "$2" ]; then echo "FAIL: $1: status $rc, expected $2"; printf '%s\n' "$out" | tail -n 5; fail=1; fi
  printf '%s\n' "$out" | grep -qF -- "$3" || { echo "FAIL: $1: no [$3] in:"; printf '%s\n' "$out" | tail -n 8; fail=1; }
}

out=$("$VARNELX" pacote testar "$tmp/providers/ABRASF22" --validar); rc=$?
expect "every case" 0 "$n casos: $n ok, 0 falharam"

# A changed expected file: the case fails and shows where.
printf 'SUCESSO;;PB2024030500001053' > "$ex/esperado/ret_envio_sucesso_texto.txt"
out=$("$VARNELX" pacote testar "$tmp/providers/ABRASF22"); rc=$?
expect "changed expected" 1 "FALHOU: ret_envio_sucesso_texto: a saída difere de"
expect "changed expected: where" 1 "primeira diferença: byte 27 (linha 1, coluna 27); 27 bytes esperados, 27 obtidos"
expect "changed expected: count" 1 "$n casos: $((n - 1)) ok, 1 falharam"
out=$("$VARNELX" pacote testar "$tmp/providers/ABRASF22" --atualizar); rc=$?
expect "atualizar" 0 "atualizado: ret_envio_sucesso_texto"
[ "$(cat "$ex/esperado/ret_envio_sucesso_texto.txt")" = "SUCESSO;;PB2024030500001052" ] || { echo "FAIL: atualizar did not write"; fail=1; }

# --casos: a folder of its own; a value too long for the schema, an error
# case that does not fail, an invalid case.
mkdir -p "$tmp/casos"
python3 - "$SRC/examples/ABRASF22/lote_rps.tx2" "$tmp/casos/longo.tx2" <<'PY'
import sys
partes = open(sys.argv[1], encoding='utf-8').read().split('RazaoSocialTomador=')
partes[2] = 'Nome' * 40 + partes[2][partes[2].index('\n'):]
open(sys.argv[2], 'w', encoding='utf-8').write('RazaoSocialTomador='.join(partes))
PY
printf 'operacao=envio\ncidade=JOAOPESSOA\nentrada=longo.tx2\nesperado=nada.xml\nvalidar=sim\n' > "$tmp/casos/a_longo.caso"
printf 'operacao=envio\ncidade=JOAOPESSOA\nentrada=longo.tx2\nvalidar=sim\nerro=Rps[2]/InfDeclaracaoPrestacaoServico/Tomador/RazaoSocial: 160 caracteres, máximo 150\n' > "$tmp/casos/b_longo_erro.caso"
printf 'operacao=envio\ncidade=JOAOPESSOA\nentrada=longo.tx2\nerro=qualquer\n' > "$tmp/casos/c_sem_erro.caso"
printf 'operacao=envio\ncidade=JOAOPESSOA\nentradas=longo.tx2\n' > "$tmp/casos/d_invalido.caso"
printf 'operacao=ret-lote\ncidade=JOAOPESSOA\nentrada=longo.tx2\nparametros=A=1\nesperado=x\n' > "$tmp/casos/e_parametros.caso"
out=$("$VARNELX" pacote testar "$tmp/providers/ABRASF22" --casos "$tmp/casos"); rc=$?
expect "too long" 1 'FALHOU: a_longo: a conversão falhou: O XML gerado não é válido segundo o schema nfse_v2_02.xsd:\r\nEnviarLoteRpsEnvio/LoteRps/ListaRps/Rps[2]/InfDeclaracaoPrestacaoServico/Tomador/RazaoSocial: 160 caracteres, máximo 150'
expect "expected validation error" 1 "ok: b_longo_erro"
expect "error that does not come" 1 'FALHOU: c_sem_erro: a conversão deveria falhar com "qualquer" e não falhou'
expect "invalid case" 1 "FALHOU: d_invalido: caso inválido: linha 3: chave desconhecida entradas"
expect "parameters of an answer" 1 "FALHOU: e_parametros: caso inválido: --params vale só para envio"
expect "summary" 1 "5 casos: 1 ok, 4 falharam"

out=$("$VARNELX" pacote testar "$tmp/providers/ABRASF22" --casos "$tmp/nada" 2>&1); rc=$?
expect "no cases" 1 "Nenhum caso (.caso) em"
exit $fail
