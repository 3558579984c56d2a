#!/usr/bin/env python3
"""What the HTTP service adds to a conversion: the example send (examples/ABRASF22/lote_rps.tx2)
converted warm in-process through the Python package (one control reused) and over HTTP by
`varnelx servir` (one keep-alive connection), alternating rounds in the same run; prints the
median of each and the difference.

    bench/servico_bench.py [BUILD_DIR] [ROUNDS]     (default build, 300)
"""
import http.client
import os
import statistics
import subprocess
import sys
import tempfile
import time

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(RAIZ, "build"))
RODADAS = int(sys.argv[2]) if len(sys.argv) > 2 else 300
os.environ.setdefault("VARNELX_LIB", os.path.join(BUILD, "libvarnelx.so"))
sys.path.insert(0, os.path.join(RAIZ, "python"))
from varnelx import Conversor, ler_texto  # noqa: E402

PROVIDERS = os.path.join(RAIZ, "providers")
TX2 = ler_texto(os.path.join(RAIZ, "examples", "ABRASF22", "lote_rps.tx2"))

log = tempfile.TemporaryFile()
servico = subprocess.Popen([os.path.join(BUILD, "varnelx"), "servir", "--esquemas", PROVIDERS, "--scripts", PROVIDERS,
                            "--porta", "0", "--trabalhadores", "1"], stdout=subprocess.PIPE, stderr=log)
porta = int(servico.stdout.readline().decode().strip().rsplit(":", 1)[1].rstrip("/"))
conexao = http.client.HTTPConnection("127.0.0.1", porta)
corpo = TX2.encode("utf-8")


def por_http():
    conexao.request("POST", "/v1/converter/envio?cidade=JOAOPESSOA", body=corpo)
    r = conexao.getresponse()
    dados = r.read()
    assert r.status == 200, dados
    return dados


try:
    with Conversor(Cidade="JOAOPESSOA", DiretorioEsquemas=PROVIDERS, DiretorioScripts=PROVIDERS) as c:
        assert por_http().decode("utf-8") == c.ConverterEnvioNFSe(TX2)  # warm both, same text
        local, remoto = [], []
        for _ in range(RODADAS):
            t = time.perf_counter()
            c.ConverterEnvioNFSe(TX2)
            local.append(time.perf_counter() - t)
            t = time.perf_counter()
            por_http()
            remoto.append(time.perf_counter() - t)
finally:
    conexao.close()
    servico.terminate()
    servico.wait(timeout=30)

ml, mr = statistics.median(local) * 1e3, statistics.median(remoto) * 1e3
print("send of the example batch (3 receipts), %d rounds, medians:" % RODADAS)
print("  in-process (Python package): %.3f ms" % ml)
print("  over HTTP (varnelx servir):  %.3f ms" % mr)
print("  HTTP adds:                   %.3f ms" % (mr - ml))
