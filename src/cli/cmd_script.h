// varnelx pascal and varnelx compilar: one script run as a conversion runs
// it, and a script compiled to its compiled form.
#pragma once

// varnelx pascal ARQUIVO [--input ARQ] [--param NOME=VALOR]... [--esquemas DIR]
//                [--mapeamento ARQ] [--progresso]
// Runs the script ARQUIVO (source or compiled form) in a converter and
// prints Output. Status 0 on success, 1 when loading or running failed,
// 2 on wrong usage.
int CmdPascal(int argc, char** argv);

// varnelx compilar ARQUIVO [-o SAIDA]
// Compiles the script source ARQUIVO with everything a conversion declares
// to scripts and writes the compiled form to SAIDA (default: ARQUIVO with
// the extension .bin). Status 0, 1 when the compile failed (its messages on
// stderr), 2 on wrong usage.
int CmdCompilar(int argc, char** argv);
