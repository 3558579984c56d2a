"""Finds libvarnelx and declares the C functions the package calls.

The library is looked up, in order: the file named by the environment variable
VARNELX_LIB; the folder named by VARNELX_LIB_DIR; the libdir pkg-config gives
for "varnelx"; then the system's loader path (ctypes.util.find_library).
"""
import ctypes as C
import ctypes.util
import os
import shutil
import subprocess

VX_OK, VX_ERRO, VX_ARGUMENTO_INVALIDO, VX_SEM_MEMORIA = 0, 1, 2, 3

PROGRESSO = C.CFUNCTYPE(None, C.c_void_p, C.c_char_p)

_NOMES = ("libvarnelx.so.0", "libvarnelx.so", "libvarnelx.dylib", "libvarnelx.dll", "varnelx.dll")


def _candidatos():
    arquivo = os.environ.get("VARNELX_LIB")
    if arquivo:
        yield arquivo
        return
    pasta = os.environ.get("VARNELX_LIB_DIR")
    if pasta:
        for nome in _NOMES:
            yield os.path.join(pasta, nome)
    if shutil.which("pkg-config"):
        try:
            libdir = subprocess.run(["pkg-config", "--variable=libdir", "varnelx"], capture_output=True,
                                    text=True, check=True, timeout=10).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            libdir = ""
        if libdir:
            for nome in _NOMES:
                yield os.path.join(libdir, nome)
    achado = ctypes.util.find_library("varnelx")
    if achado:
        yield achado


def _carregar():
    tentados = []
    for caminho in _candidatos():
        tentados.append(caminho)
        if os.path.sep in caminho and not os.path.exists(caminho):
            continue
        try:
            return C.CDLL(caminho)
        except OSError:
            continue
    raise ImportError("libvarnelx não encontrada (tentados: %s). Informe o arquivo em VARNELX_LIB, a pasta "
                      "em VARNELX_LIB_DIR ou instale o pacote varnelx.pc do pkg-config."
                      % (", ".join(tentados) or "nenhum caminho"))


lib = _carregar()

_p, _out = C.c_void_p, C.POINTER(C.c_void_p)
for _nome, _res, _args in [
    ("vx_version", C.c_char_p, []),
    ("vx_free", None, [C.c_void_p]),
    ("vx_control_new", C.c_int, [_out]),
    ("vx_control_free", None, [_p]),
    ("vx_control_last_error", C.c_char_p, [_p]),
    ("vx_control_last_error_class", C.c_char_p, [_p]),
    ("vx_control_get", C.c_int, [_p, C.c_int32, _out]),
    ("vx_control_set", C.c_int, [_p, C.c_int32, C.c_char_p]),
    ("vx_control_set_progress", C.c_int, [_p, PROGRESSO, C.c_void_p]),
    ("vx_control_set_validar_xml", C.c_int, [_p, C.c_int32]),
    ("vx_control_get_validar_xml", C.c_int, [_p, C.POINTER(C.c_int32)]),
    ("vx_control_set_limits", C.c_int, [_p, C.c_double, C.c_int64, C.c_int64]),
    ("vx_control_get_limits", C.c_int, [_p, C.POINTER(C.c_double), C.POINTER(C.c_int64), C.POINTER(C.c_int64)]),
    ("vx_control_cancel", C.c_int, [_p]),
    ("vx_converter", C.c_int, [_p, C.c_int32, C.c_char_p, C.c_char_p, _out]),
    ("vx_converter_tipo", C.c_int, [_p, C.c_int32, C.c_char_p, _out]),
    ("vx_converter_script_personal", C.c_int, [_p, C.c_char_p, C.c_char_p, C.c_char_p, _out]),
    ("vx_resultado_free", None, [_p]),
    ("vx_resultado_last_error", C.c_char_p, [_p]),
    ("vx_resultado_kind", C.c_int, [_p, C.POINTER(C.c_int32)]),
    ("vx_resultado_status", C.c_int, [_p, C.POINTER(C.c_int32)]),
    ("vx_resultado_get", C.c_int, [_p, C.c_char_p, _out]),
    ("vx_resultado_property_count", C.c_int, [_p, C.POINTER(C.c_int32)]),
    ("vx_resultado_property_name", C.c_int, [_p, C.c_int32, _out]),
    ("vx_resultado_count", C.c_int, [_p, C.POINTER(C.c_int32)]),
    ("vx_resultado_item", C.c_int, [_p, C.c_int32, _out]),
]:
    _f = getattr(lib, _nome)
    _f.restype, _f.argtypes = _res, _args


def texto(ptr):
    """Reads a text the library handed out (UTF-8) and frees it."""
    if not ptr.value:
        return ""
    try:
        return C.string_at(ptr.value).decode("utf-8")
    finally:
        lib.vx_free(ptr)
