#!/usr/bin/env bash
# Validation of the produced XML: `converter envio --validar` passes the
# ABRASF22 examples and refuses a value longer than the schema allows with the
# field-level message; without --validar the same batch converts (ValidarXml
# is off by default); the script helper ValidarXmlSchema gives the same
# message to a script. Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
SRC="$2"
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pack=(--cidade JOAOPESSOA --esquemas "$SRC/providers" --scripts "$SRC/providers")
msg='EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps[2]/InfDeclaracaoPrestacaoServico/Tomador/RazaoSocial: 160 caracteres, máximo 150'

for params in "" "EnvioSincrono=true"; do
  "$VARNELX" converter envio "${pack[@]}" --params "$params" --validar "$SRC/examples/ABRASF22/lote_rps.tx2" >/dev/null ||
    { echo "FAIL: example with --validar [$params]"; fail=1; }
done

python3 - "$SRC/examples/ABRASF22/lote_rps.tx2" "$tmp/longo.tx2" <<'PY'
import sys
partes = open(sys.argv[1], encoding='utf-8').read().split('RazaoSocialTomador=')
partes[2] = 'Nome' * 40 + partes[2][partes[2].index('\n'):]
open(sys.argv[2], 'w', encoding='utf-8').write('RazaoSocialTomador='.join(partes))
PY
"$VARNELX" converter envio "${pack[@]}" "$tmp/longo.tx2" > "$tmp/longo.xml" || { echo "FAIL: without --validar the batch should convert"; fail=1; }
err=$("$VARNELX" converter envio "${pack[@]}" --validar "$tmp/longo.tx2" 2>&1 >/dev/null); rc=$?
[ "$rc" = 1 ] || { echo "FAIL: too long: status $rc"; fail=1; }
printf '%s\n' "$err" | grep -qxF "$msg" || { echo "FAIL: too long: message [$err]"; fail=1; }
printf '%s\n' "$err" | head -n 1 | grep -qxF "O XML gerado não é válido segundo o schema nfse_v2_02.xsd:" ||
  { echo "FAIL: too long: first line [$err]"; fail=1; }

"$VARNELX" tipado ret-lote "${pack[@]}" --validar x.xml >/dev/null 2>&1; [ "$?" = 2 ] || { echo "FAIL: --validar of an answer"; fail=1; }

cat > "$tmp/Validar.txt" <<'PAS'
program Validar;
begin
  Output := '[' + ValidarXmlSchema(Input, PathXsd + 'nfse_v2_02.xsd') + ']';
end.
PAS
out=$("$VARNELX" pascal "$tmp/Validar.txt" --esquemas "$SRC/providers/ABRASF22" --input "$tmp/longo.xml")
[ "$out" = "[$msg]" ] || { echo "FAIL: script helper: [$out]"; fail=1; }
"$VARNELX" converter envio "${pack[@]}" "$SRC/examples/ABRASF22/lote_rps.tx2" > "$tmp/bom.xml"
out=$("$VARNELX" pascal "$tmp/Validar.txt" --esquemas "$SRC/providers/ABRASF22" --input "$tmp/bom.xml")
[ "$out" = "[]" ] || { echo "FAIL: script helper on a valid XML: [$out]"; fail=1; }
exit $fail
