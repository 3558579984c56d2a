"""VarnelX for Python: converts TX2 batches of service receipts into a city hall's
NFS-e XML and the city hall's XML answers into result text or typed results,
through libvarnelx (ctypes; nothing to compile)."""
from .arquivos import ler_texto
from .conversor import Conversor, ErroVarnelX, versao
from .resultados import (RetCancelaNFSe, RetConsultaLoteNFSe, RetConsultaNFSe, RetCustom, RetEnvioNFSe,
                         RetEnvioSincronoNFSe, StatusProcess)

__all__ = ["Conversor", "ErroVarnelX", "versao", "ler_texto", "StatusProcess", "RetCustom", "RetEnvioNFSe",
           "RetConsultaNFSe", "RetConsultaLoteNFSe", "RetCancelaNFSe", "RetEnvioSincronoNFSe"]
