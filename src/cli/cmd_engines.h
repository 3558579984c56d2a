// varnelx tx2, varnelx xml, varnelx mapeamento: the configured dataset tree
// of a mapping file section, filled from TX2 or XML, or its mapping skeleton.
#pragma once

// varnelx tx2 --mapeamento ARQ --secao SECAO ARQUIVO: the TX2 batch as XML on stdout.
int CmdTx2(int argc, char** argv);
// varnelx xml --mapeamento ARQ --secao SECAO ARQUIVO: the records read from the XML on stdout.
int CmdXml(int argc, char** argv);
// varnelx mapeamento --mapeamento ARQ --secao SECAO: the mapping skeleton of the tree on stdout.
int CmdMapeamento(int argc, char** argv);
