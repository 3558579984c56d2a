"""Test set-up: the package from this folder, the library of the build, the pack shipped
in providers/. VARNELX_LIB (or VARNELX_LIB_DIR) names the library; the CMake test entry
sets it to the one it just built."""
import os
import sys

import pytest

PASTA = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RAIZ = os.path.dirname(PASTA)
sys.path.insert(0, PASTA)

for _nome in ("VARNELX_LIB", "VARNELX_LIB_DIR"):
    if os.environ.get(_nome):
        os.environ[_nome] = os.path.abspath(os.environ[_nome])  # the tests change folders
if not (os.environ.get("VARNELX_LIB") or os.environ.get("VARNELX_LIB_DIR")):
    construida = os.path.join(RAIZ, "build", "libvarnelx.so")
    if os.path.exists(construida):
        os.environ["VARNELX_LIB"] = construida

PROVIDERS = os.path.join(RAIZ, "providers")
EXEMPLOS = os.path.join(RAIZ, "examples", "ABRASF22")


@pytest.fixture(autouse=True)
def log_intacto():
    """The error log lives beside the host's executable (here the interpreter); each test
    leaves it as it found it."""
    log = os.path.join(os.path.dirname(os.path.realpath(sys.executable)), "nfse_exception.log")
    try:
        with open(log, "rb") as f:
            antes = f.read()
    except FileNotFoundError:
        antes = None
    yield log
    try:
        if antes is None:
            if os.path.exists(log):
                os.remove(log)
        else:
            with open(log, "wb") as f:
                f.write(antes)
    except OSError:
        pass


@pytest.fixture
def conversor():
    from varnelx import Conversor
    with Conversor(Cidade="JOAOPESSOA", DiretorioEsquemas=PROVIDERS, DiretorioScripts=PROVIDERS) as c:
        yield c


def exemplo(nome):
    from varnelx import ler_texto
    return ler_texto(os.path.join(EXEMPLOS, nome))
