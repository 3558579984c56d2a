// Positions in script text and the error that names one: shared by every
// stage (the lexer and compiler report them, the program keeps them on its
// nodes, the loader raises the error for a refused compiled form, the
// evaluator reports run-time errors at them).
#pragma once

#include <cstdint>
#include <string>

namespace ps {

// A position in the script: file index (0 = main script), line and column from 1.
struct Pos {
  uint16_t file = 0;
  uint32_t line = 0;
  uint32_t col = 0;
};

// Error raised by the lexer, the compiler and the loader, with the position it concerns.
struct CompileError {
  std::string msg;
  Pos pos;
};

// ASCII lower case (names of the language ignore case).
std::string Lower(std::string s);

}  // namespace ps
