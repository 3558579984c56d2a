// varnelx arvore: prints the dataset tree built from a schema.
#pragma once

// Runs the subcommand; argv[0] is "arvore". Exit status 0 when the tree was
// built and printed, 1 when the build failed (the system's message on
// stderr), 2 on wrong usage.
int CmdArvore(int argc, char** argv);
