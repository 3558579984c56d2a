#!/usr/bin/env bash
# The option parser every subcommand shares: its usage messages (status 2,
# the message and the command's usage line on stderr), the --name=value
# form, "--" ending the options, and the help text made from the option
# tables. Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
SRC="$2"
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$SRC/tests/cli/engines" || exit 1

# message | arguments (one line per case, arguments split on spaces)
while IFS='|' read -r msg args; do
  [ -z "$msg" ] && continue
  # shellcheck disable=SC2086
  err=$("$VARNELX" $args 2>&1 >/dev/null); rc=$?
  if [ "$rc" != 2 ]; then echo "FAIL: [$args]: status $rc, expected 2"; fail=1; fi
  first=$(printf '%s\n' "$err" | head -n 1)
  if [ "$first" != "varnelx: $msg" ]; then echo "FAIL: [$args]: [$first], expected [varnelx: $msg]"; fail=1; fi
  case "$err" in *"uso: varnelx ${args%% *}"*) ;; *) echo "FAIL: [$args]: no usage line"; fail=1 ;; esac
done <<'CASES'
opção desconhecida: --nada|tx2 --nada lote.tx2
falta o valor de --secao|tx2 lote.tx2 --mapeamento Mapping.txt --secao
opção repetida: --secao|tx2 --mapeamento Mapping.txt --secao XML --secao XML lote.tx2
falta a opção --secao|tx2 --mapeamento Mapping.txt lote.tx2
falta ARQUIVO|tx2 --mapeamento Mapping.txt --secao XML
argumento a mais: b.tx2|tx2 --mapeamento Mapping.txt --secao XML lote.tx2 b.tx2
a opção --debug não leva valor|arvore --xsd lote.xsd --elemento Lote --debug=1
argumento a mais: B|cidades A B
falta a opção --xsd|arvore --elemento Lote
CASES

# --name=value is the same as --name value; "--" makes the next word a positional.
a=$("$VARNELX" tx2 --mapeamento=Mapping.txt --secao=XML lote.tx2)
b=$("$VARNELX" tx2 --mapeamento Mapping.txt --secao XML -- lote.tx2)
if [ "$a" != "$(cat resposta.xml)" ] || [ "$b" != "$a" ]; then echo "FAIL: --name=value / --"; fail=1; fi

# Help: usage line, summary and one line per option of the table.
help=$("$VARNELX" converter --help); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: converter --help status $rc"; fail=1; }
for o in --cidade --esquemas --scripts --delim-linha --delim-campo --progresso --params --campos --load --output; do
  printf '%s\n' "$help" | grep -q "^  $o " || { echo "FAIL: converter --help lacks $o"; fail=1; }
done
# servir runs the service's own program found beside the tool: a copy of the
# tool alone says so (status 1) once the options have been checked.
if "$VARNELX" --help | grep -q '^  servir'; then
  cp "$VARNELX" "$tmp/varnelx"
  err=$("$tmp/varnelx" servir --esquemas a --scripts b 2>&1 >/dev/null); rc=$?
  [ "$rc" = 1 ] || { echo "FAIL: servir without its program: status $rc"; fail=1; }
  [ "$err" = "varnelx servir: o programa do serviço não está ao lado de varnelx ($tmp/varnelx-servir)" ] ||
    { echo "FAIL: servir without its program: [$err]"; fail=1; }
fi
exit $fail
