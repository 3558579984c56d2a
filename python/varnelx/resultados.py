"""Typed results as dataclasses, with the system's own property names.

The attribute names are those of the control's result objects (Status, Motivo,
NumeroProtocolo, NumeroNFSe, ListaDeNFes, ...), so code and documentation read
the same in every host language.
"""
import ctypes as C
import enum
from dataclasses import dataclass, field, fields
from typing import List

from ._lib import VX_OK, lib, texto


class StatusProcess(enum.IntEnum):
    """Status of an answer: same names and values as the control's kvoStatusProcess."""
    SUCESSO = 0
    EMPROCESSAMENTO = 1
    ERRO = 2


@dataclass
class RetCustom:
    Status: StatusProcess = StatusProcess.SUCESSO
    Motivo: str = ""


@dataclass
class RetEnvioNFSe(RetCustom):
    NumeroProtocolo: str = ""


@dataclass
class RetCancelaNFSe(RetCustom):
    DataCancelamento: str = ""


@dataclass
class RetConsultaNFSe(RetCustom):
    Cnpj: str = ""
    InscMunicipal: str = ""
    SerieRps: str = ""
    NumeroRps: str = ""
    NumeroNFSe: str = ""
    DataEmissaoNFSe: str = ""
    DataAutorizacao: str = ""
    CodVerificacao: str = ""
    Situacao: str = ""
    DataCancelamento: str = ""
    ChaveCancelamento: str = ""
    Xml: str = ""
    Tipo: str = ""
    # An NFS-e query or a query by RPS: every NFS-e of the answer (the object's own fields are the
    # first one's); empty for an item of a list.
    ListaDeNFes: List["RetConsultaNFSe"] = field(default_factory=list)


@dataclass
class RetConsultaLoteNFSe(RetCustom):
    ListaDeNFes: List[RetConsultaNFSe] = field(default_factory=list)


@dataclass
class RetEnvioSincronoNFSe(RetConsultaLoteNFSe):
    pass


# Kinds of the C library (vx_tipo_resultado) and the class each becomes.
_CLASSES = {0: RetEnvioNFSe, 1: RetConsultaNFSe, 2: RetConsultaLoteNFSe, 3: RetCancelaNFSe,
            4: RetEnvioSincronoNFSe}


def _propriedades(handle):
    """The text properties of a result handle, as a dict name -> text."""
    n = C.c_int32()
    if lib.vx_resultado_property_count(handle, C.byref(n)) != VX_OK:
        raise MemoryError("sem memória ao ler o resultado")
    valores = {}
    for i in range(n.value):
        nome_p = C.c_void_p()
        if lib.vx_resultado_property_name(handle, i, C.byref(nome_p)) != VX_OK:
            raise RuntimeError(lib.vx_resultado_last_error(handle).decode("utf-8"))
        nome = texto(nome_p)
        valor_p = C.c_void_p()
        if lib.vx_resultado_get(handle, nome.encode("utf-8"), C.byref(valor_p)) != VX_OK:
            raise RuntimeError(lib.vx_resultado_last_error(handle).decode("utf-8"))
        valores[nome] = texto(valor_p)
    return valores


def _preencher(cls, handle):
    valores = _propriedades(handle)
    st = C.c_int32()
    if lib.vx_resultado_status(handle, C.byref(st)) != VX_OK:
        raise RuntimeError(lib.vx_resultado_last_error(handle).decode("utf-8"))
    args = {f.name: valores[f.name] for f in fields(cls) if f.name in valores and f.name != "Status"}
    return cls(Status=StatusProcess(st.value), **args)


def de_handle(handle):
    """Builds the dataclass of a result handle (the handle stays the caller's)."""
    kind = C.c_int32()
    if lib.vx_resultado_kind(handle, C.byref(kind)) != VX_OK:
        raise RuntimeError(lib.vx_resultado_last_error(handle).decode("utf-8"))
    cls = _CLASSES[kind.value]
    if not issubclass(cls, (RetConsultaLoteNFSe, RetConsultaNFSe)):
        return _preencher(cls, handle)
    lote = _preencher(cls, handle)
    n = C.c_int32()
    if lib.vx_resultado_count(handle, C.byref(n)) != VX_OK:
        raise RuntimeError(lib.vx_resultado_last_error(handle).decode("utf-8"))
    for i in range(n.value):
        item = C.c_void_p()
        if lib.vx_resultado_item(handle, i, C.byref(item)) != VX_OK:
            raise RuntimeError(lib.vx_resultado_last_error(handle).decode("utf-8"))
        try:
            lote.ListaDeNFes.append(_preencher(RetConsultaNFSe, item))
        finally:
            lib.vx_resultado_free(item)
    return lote
