#!/usr/bin/env bash
# Tests of the Windows build under Wine, in a throw-away Wine prefix:
#   tests/windows/run.sh
# Needs build-windows/ (./setup.sh --windows) and the Linux tool build/varnelx,
# whose output is the reference: the Windows tool and the VBScript and JScript
# hosts of VarnelX.ocx must give the same bytes. Prints one line per check and
# exits 1 when one failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$root/build-windows
linux_tool=$root/build/varnelx
here=$root/tests/windows
for f in "$linux_tool" "$win/varnelx.exe" "$win/VarnelX.ocx" "$win/tests/host_c.exe"; do
  [[ -e $f ]] || { echo "tests/windows: falta $f (./setup.sh e ./setup.sh --windows)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/varnelx-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
start=$(date +%s)
wineboot -i >/dev/null 2>&1
wineserver -w

fails=0
ok() { echo "ok   $1"; }
fail() { echo "FALHA $1"; fails=$((fails + 1)); }
# same NAME FILE1 FILE2: byte-identical files
same() { if cmp -s "$2" "$3"; then ok "$1"; else fail "$1 ($(cmp "$2" "$3" 2>&1 | head -1))"; fi; }
wpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# run a Windows program with a time limit, output without CR
wrun() { timeout 300 wine "$@" 2>/dev/null | tr -d '\r'; }

# The shipped folder: the three binaries and the header, copied as a user would.
app=$work/VarnelX
mkdir -p "$app" "$work/out"
cp "$win/VarnelX.ocx" "$win/libvarnelx.dll" "$win/varnelx.exe" "$win/varnelx.h" "$app/"
providers=$root/providers
examples=$root/examples/ABRASF22
wproviders=$(wpath "$providers")

# --- the Windows tool ----------------------------------------------------------------
"$linux_tool" converter envio --cidade JOAOPESSOA --esquemas "$providers" --scripts "$providers" \
  "$examples/lote_rps.tx2" > "$work/out/envio.linux"
timeout 300 wine "$app/varnelx.exe" converter envio --cidade JOAOPESSOA --esquemas "$wproviders" --scripts "$wproviders" \
  "$(wpath "$examples/lote_rps.tx2")" > "$work/out/envio.exe" 2>/dev/null
same "varnelx.exe converter envio = Linux" "$work/out/envio.linux" "$work/out/envio.exe"
# A file name outside the ANSI code page reaches the tool intact (UTF-8 code page manifest).
mkdir -p "$work/Жук 😀"
cp "$examples/lote_rps.tx2" "$work/Жук 😀/lote ção.tx2"
timeout 300 wine "$app/varnelx.exe" converter envio --cidade JOAOPESSOA --esquemas "$wproviders" --scripts "$wproviders" \
  "$(wpath "$work/Жук 😀/lote ção.tx2")" > "$work/out/envio.unicode.exe" 2>/dev/null
same "varnelx.exe com nome de arquivo fora da página de código" "$work/out/envio.linux" "$work/out/envio.unicode.exe"
deps=$(x86_64-w64-mingw32-objdump -p "$app/VarnelX.ocx" "$app/varnelx.exe" "$app/libvarnelx.dll" |
       sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
if [[ $deps == "ADVAPI32.DLL KERNEL32.DLL MPR.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL " ]]; then
  ok "só DLLs do sistema: $deps"
else
  fail "DLLs importadas: $deps"
fi

# --- the runtime library's Windows paths --------------------------------------------------
mkdir -p "$work/rtl"
out=$(wrun "$win/tests/rtl_win_test.exe" "$(wpath "$work/rtl")" "Жук 😀")
if [[ $out == *"TUDO OK"* ]]; then ok "rtl e camada utilitária no Windows ($(grep -c '^ok' <<<"$out") verificações)"; else
  fail "rtl no Windows:"; grep -v '^ok' <<<"$out"; fi

# --- registration -----------------------------------------------------------------------
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
reg_default() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
reg_exists() { wine reg query "$1" >/dev/null 2>&1; }
classes='HKLM\Software\Classes'
control='{E9DEFBE3-E577-431E-8A0F-80CA0BE60E69}'
results=('{3BC1278D-692B-4772-8AB8-E0765DC08BE8}' '{3208D89D-4E05-4A83-9BC9-1596D0C36443}'
         '{0FA7290C-8374-4603-A206-68A0296102E0}' '{FE45B5A7-5118-4289-A9C9-35D9816D2FE1}'
         '{691E0768-D6CB-47EF-8B00-2CC31E2A0BA8}' '{AD5C2AFD-21D4-437C-A946-EF755F111D57}'
         '{50DECAB0-C893-4448-8DC7-E5AE9290A97D}')
libid='{3CA54D68-45BD-4EFF-BAF5-86DEA01C0BA9}'
wocx=$(wpath "$app/VarnelX.ocx")
if wine regsvr32 /s "$app/VarnelX.ocx" >/dev/null 2>&1; then ok "regsvr32 VarnelX.ocx"; else fail "regsvr32 VarnelX.ocx"; fi
problems=()
[[ $(reg_default "$classes\\CLSID\\$control\\InprocServer32") == "$wocx" ]] || problems+=("InprocServer32")
[[ $(reg_value "$classes\\CLSID\\$control\\InprocServer32" ThreadingModel) == Both ]] || problems+=("ThreadingModel Both")
[[ $(reg_default "$classes\\CLSID\\$control\\ProgID") == VarnelX.kvoVarnelX ]] || problems+=("ProgID")
[[ $(reg_default "$classes\\VarnelX.kvoVarnelX\\CLSID") == "$control" ]] || problems+=("CLSID do ProgID")
[[ $(reg_default "$classes\\CLSID\\$control\\ToolboxBitmap32") == "$wocx,1" ]] || problems+=("ToolboxBitmap32")
reg_exists "$classes\\CLSID\\$control\\Control" || problems+=("Control")
[[ $(reg_default "$classes\\CLSID\\$control\\TypeLib") == "$libid" ]] || problems+=("TypeLib")
for r in "${results[@]}"; do
  [[ $(reg_value "$classes\\CLSID\\$r\\InprocServer32" ThreadingModel) == Neutral ]] || problems+=("Neutral $r")
done
for p in kvoRetCustom kvoRetEnvioNFSe kvoRetConsultaNFSe kvoRetConsultaLoteNFSe kvoRetCancelaNFSe \
         kvoListRetConsultaNFSe kvoRetEnvioSincronoNFSe; do
  reg_exists "$classes\\VarnelX.$p\\CLSID" || problems+=("ProgID VarnelX.$p")
done
[[ $(reg_default "$classes\\TypeLib\\$libid\\1.0\\0\\win64") == "$wocx" ]] || problems+=("TypeLib 1.0 win64")
[[ $(reg_default "$classes\\Interface\\{F6D9D245-BDF1-4881-AD28-CBFA1F05CC68}") == IkvoVarnelX ]] || problems+=("Interface IkvoVarnelX")
if ((${#problems[@]} == 0)); then ok "registro: classes, ThreadingModel, ProgIDs, biblioteca de tipos"; else
  fail "registro: ${problems[*]}"; fi

# --- the type library read back ----------------------------------------------------------------
wrun "$win/tests/typelib_check.exe" "$wocx" > "$work/out/typelib.txt"
if diff -u "$here/typelib.expected" "$work/out/typelib.txt" > "$work/out/typelib.diff"; then
  ok "biblioteca de tipos: GUIDs, dispids, ordem dos membros"
else
  fail "biblioteca de tipos difere:"; cat "$work/out/typelib.diff"
fi

# --- script hosts: every example through VBScript and JScript ------------------------------------
op_of() {
  case $(basename "$1") in
    lote_rps.tx2) echo envio ;;
    ret_envio_sincrono_*) echo ret-sincrono ;;
    ret_envio_*) echo ret-envio ;;
    ret_consulta_lote_*) echo ret-lote ;;
    ret_consulta_rps_*) echo ret-rps ;;
    ret_consulta_nfse_*) echo ret-consulta ;;
    ret_cancelamento_*) echo ret-cancela ;;
  esac
}
cp "$here/host.vbs" "$here/host.js" "$work/"
textos=0 tipados=0 diffs=()
# The example batch and every example answer (the XML files).
for f in "$examples"/lote_rps.tx2 "$examples"/*.xml; do
  op=$(op_of "$f")
  [[ -n $op ]] || continue
  n=$(basename "$f")
  iconv -f UTF-8 -t UTF-16 "$f" > "$work/out/$n.u16"
  if ! "$linux_tool" converter "$op" --cidade JOAOPESSOA --esquemas "$providers" --scripts "$providers" "$f" \
       > "$work/out/$n.texto.linux" || [[ ! -s $work/out/$n.texto.linux ]]; then
    diffs+=("Linux falhou: converter $op $n")
    continue
  fi
  modes=(texto)
  if [[ $op != envio ]]; then
    "$linux_tool" tipado "$op" --cidade JOAOPESSOA --esquemas "$providers" --scripts "$providers" "$f" \
      > "$work/out/$n.tipado.linux" || diffs+=("Linux falhou: tipado $op $n")
    modes+=(tipado)
  fi
  for host in vbs js; do
    for mode in "${modes[@]}"; do
      res=$work/out/$n.$mode.$host
      rm -f "$res" "$res.u16"
      wrun cscript //nologo "$(wpath "$work/host.$host")" "$mode" "$op" "$wproviders" \
        "$(wpath "$work/out/$n.u16")" "$(wpath "$res.u16")" >/dev/null
      iconv -f UTF-16 -t UTF-8 "$res.u16" > "$res" 2>/dev/null
      if [[ -s $res ]] && cmp -s "$work/out/$n.$mode.linux" "$res"; then
        [[ $mode == texto ]] && textos=$((textos + 1)) || tipados=$((tipados + 1))
      else
        diffs+=("$host $mode $n")
      fi
    done
  done
done
if ((${#diffs[@]} == 0)); then
  ok "VBScript e JScript: $textos conversões de texto e $tipados resultados tipados iguais aos do Linux"
else
  fail "VBScript/JScript diferem do Linux: ${diffs[*]}"
fi

# An error reaches the script as an exception with the Portuguese message.
"$linux_tool" converter envio --cidade CIDADEINEXISTENTE --esquemas "$providers" --scripts "$providers" \
  "$examples/lote_rps.tx2" 2> "$work/out/erro.linux.raw" >/dev/null
# The message names the folders searched: on Windows they are the same folders as
# Windows paths ("/work/x/" is "Z:\work\x\" in the prefix). The tool ends the message
# with a line break of its own.
sed '/^Procurado em: /{s#/#\\#g; s#\(: \|, \)\\#\1Z:\\#g}' "$work/out/erro.linux.raw" |
  head -c -1 > "$work/out/erro.linux.semfim"
esperado="80004005 $(cat "$work/out/erro.linux.semfim")"
for host in vbs js; do
  wrun cscript //nologo "$(wpath "$work/host.$host")" erro envio "$wproviders" \
    "$(wpath "$work/out/lote_rps.tx2.u16")" "$(wpath "$work/out/erro.$host.u16")" >/dev/null
  # (a message of several lines breaks them with the platform's line break, CR LF on Windows)
  got=$(iconv -f UTF-16 -t UTF-8 "$work/out/erro.$host.u16" 2>/dev/null | tr -d '\r')
  if [[ $got == "$esperado" && $got == *"não"* ]]; then ok "$host: erro como exceção com a mensagem ($got)"; else
    fail "$host: erro \"$got\" em vez de \"$esperado\""; fi
done

# ValidarXml: the example batch converts as on Linux with validation on; a name
# longer than the schema allows is refused with the field-level message.
python3 - "$examples/lote_rps.tx2" "$work/out/longo.tx2" <<'PY'
import sys
partes = open(sys.argv[1], encoding='utf-8').read().split('RazaoSocialTomador=')
partes[2] = 'Nome' * 40 + partes[2][partes[2].index('\n'):]
open(sys.argv[2], 'w', encoding='utf-8').write('RazaoSocialTomador='.join(partes))
PY
iconv -f UTF-8 -t UTF-16 "$work/out/longo.tx2" > "$work/out/longo.tx2.u16"
"$linux_tool" converter envio --validar --cidade JOAOPESSOA --esquemas "$providers" --scripts "$providers" \
  "$examples/lote_rps.tx2" > "$work/out/validar.linux"
"$linux_tool" converter envio --validar --cidade JOAOPESSOA --esquemas "$providers" --scripts "$providers" \
  "$work/out/longo.tx2" 2> "$work/out/longo.linux.raw" >/dev/null
esperado="80004005 $(head -c -1 "$work/out/longo.linux.raw")"
for host in vbs js; do
  wrun cscript //nologo "$(wpath "$work/host.$host")" validar envio "$wproviders" \
    "$(wpath "$work/out/lote_rps.tx2.u16")" "$(wpath "$work/out/validar.$host.u16")" >/dev/null
  iconv -f UTF-16 -t UTF-8 "$work/out/validar.$host.u16" > "$work/out/validar.$host" 2>/dev/null
  if [[ -s $work/out/validar.linux ]] && cmp -s "$work/out/validar.linux" "$work/out/validar.$host"; then
    ok "$host: ValidarXml ligado, documento válido: XML igual ao do Linux"
  else
    fail "$host: ValidarXml, documento válido: $(head -c 300 "$work/out/validar.$host")"
  fi
  wrun cscript //nologo "$(wpath "$work/host.$host")" validar envio "$wproviders" \
    "$(wpath "$work/out/longo.tx2.u16")" "$(wpath "$work/out/longo.$host.u16")" >/dev/null
  got=$(iconv -f UTF-16 -t UTF-8 "$work/out/longo.$host.u16" 2>/dev/null | tr -d '\r')
  if [[ $got == "$esperado" && $got == *"RazaoSocial: 160 caracteres, máximo 150"* ]]; then
    ok "$host: ValidarXml ligado, documento inválido: a mensagem do Linux"
  else
    fail "$host: ValidarXml, documento inválido: \"$got\" em vez de \"$esperado\""
  fi
done

# Run limits: read, set, a negative one refused, a runaway script ended by the time
# limit with the Linux tool's message, then the same control converts again.
lim=$work/limites
mkdir -p "$lim/CURITIBA"
: > "$lim/CURITIBA/Mapping.txt"
: > "$lim/CURITIBA/MappingConverter.txt"
printf 'begin end.\n' > "$lim/CURITIBA/Sai.txt"
printf "begin Output := 'bom'; end.\n" > "$lim/CURITIBA/Bom.txt"
printf 'begin while True do ; end.\n' > "$lim/CURITIBA/Laco.txt"
printf '<x/>' > "$lim/x.xml"
iconv -f UTF-8 -t UTF-16 "$lim/x.xml" > "$lim/x.xml.u16"
"$linux_tool" converter personalizado "$lim/x.xml" --cidade CURITIBA --esquemas "$lim" --scripts "$lim" \
  --load Laco --output Sai --limite-tempo 0.5 2> "$work/out/laco.linux.raw" >/dev/null
{
  printf 'LimiteTempoScript: 120000\nLimiteTamanhoTexto: 268435456\nLimiteTamanhoArray: 16777216\n'
  printf 'LimiteTamanhoTexto = -1: 80004005 Limite de tamanho de texto do script inválido\n'
  printf 'LimiteTempoScript: 500\nLimiteTamanhoTexto: 1048576\nLimiteTamanhoArray: 1000\n'
  printf 'Laco: 80004005 %s' "$(cat "$work/out/laco.linux.raw")"
  printf '\nBom: bom\nLimparCaches, Bom: bom\n'
} > "$work/out/limites.esperado"
for host in vbs js; do
  wrun cscript //nologo "$(wpath "$work/host.$host")" limites personalizado "$(wpath "$lim")" \
    "$(wpath "$lim/x.xml.u16")" "$(wpath "$work/out/limites.$host.u16")" >/dev/null
  iconv -f UTF-16 -t UTF-8 "$work/out/limites.$host.u16" 2>/dev/null | tr -d '\r' > "$work/out/limites.$host"
  if grep -q 'excedido (0,5 s)' "$work/out/limites.esperado" && cmp -s "$work/out/limites.esperado" "$work/out/limites.$host"; then
    ok "$host: limites lidos e gravados; script sem fim encerrado pelo tempo limite; o controle segue usável"
  else
    fail "$host: limites:"; diff "$work/out/limites.esperado" "$work/out/limites.$host"
  fi
done

# OnProgress in a script host (WScript.ConnectObject).
wrun cscript //nologo "$(wpath "$work/host.vbs")" eventos envio "$wproviders" \
  "$(wpath "$work/out/lote_rps.tx2.u16")" "$(wpath "$work/out/eventos.vbs.u16")" >/dev/null
"$linux_tool" converter envio --progresso --cidade JOAOPESSOA --esquemas "$providers" --scripts "$providers" \
  "$examples/lote_rps.tx2" 2> "$work/out/eventos.linux" >/dev/null
got=$(iconv -f UTF-16 -t UTF-8 "$work/out/eventos.vbs.u16" 2>/dev/null)
if [[ $got == SEM-EVENTOS* ]]; then
  echo "pula vbs: OnProgress — este cscript não implementa WScript.ConnectObject (${got#SEM-EVENTOS })"
elif [[ $got == "$(cat "$work/out/eventos.linux")" ]]; then
  ok "vbs: OnProgress chega ao script"
else
  fail "vbs: OnProgress \"$got\""
fi

# --- a C host: function table against IDispatch::Invoke, events, errors, threads ------------------
mkdir -p "$work/out/c"
out=$(timeout 180 wine "$win/tests/host_c.exe" "$wproviders" "$(wpath "$examples/lote_rps.tx2")" \
  "$(wpath "$examples/ret_consulta_lote_sucesso.xml")" "$(wpath "$work/out/c")" \
  "$(wpath "$examples/ret_consulta_nfse_sucesso.xml")" "$(wpath "$work/out/longo.tx2")" "$(wpath "$lim")" \
  2>/dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")
status=$?
if ((status == 0)) && ! grep -q FALHA <<<"$out" && [[ -n $out ]]; then ok "host C ($(grep -c '^ok' <<<"$out") verificações)"; else
  fail "host C:"; grep -v '^ok' <<<"$out"; fi
same "host C: XML do lote = Linux" "$work/out/envio.linux" "$work/out/c/envio.xml"
same "host C: mensagens de OnProgress = Linux" "$work/out/eventos.linux" "$work/out/c/eventos.txt"
for f in erro_vtable erro_invoke; do tr -d '\r' < "$work/out/c/$f.txt" > "$work/out/c/$f.lf"; done
same "host C: descrição do erro (IErrorInfo) = Linux" "$work/out/erro.linux.semfim" "$work/out/c/erro_vtable.lf"
same "host C: descrição do erro (EXCEPINFO) = Linux" "$work/out/erro.linux.semfim" "$work/out/c/erro_invoke.lf"

# --- unregistration -----------------------------------------------------------------------
wine regsvr32 /s /u "$app/VarnelX.ocx" >/dev/null 2>&1
left=()
reg_exists "$classes\\CLSID\\$control" && left+=("CLSID do controle")
reg_exists "$classes\\VarnelX.kvoVarnelX" && left+=("ProgID")
for r in "${results[@]}"; do reg_exists "$classes\\CLSID\\$r" && left+=("$r"); done
reg_exists "$classes\\TypeLib\\$libid" && left+=("TypeLib")
if ((${#left[@]} == 0)); then ok "regsvr32 /u remove o que o registro escreveu"; else fail "restou no registro: ${left[*]}"; fi

echo "tests/windows: $(( $(date +%s) - start )) s, $fails falha(s)"
((fails == 0))
