// Declaration unit images: the unit ImportUnit builds from a sequence of
// declaration texts, written out once (at build time, by a program that knows
// the host's plugins) and read back in a process instead of lexing and parsing
// the texts again. An image carries the texts it was made from; ImportUnit
// uses it only for exactly those texts (same labels, same bytes, same order)
// and parses otherwise, so an image that no longer matches the plugins costs
// a parse, never a wrong declaration.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/pascal/Compiler.h"

namespace ps {

using DeclarationTexts = std::vector<std::pair<std::string, std::string>>;

// The image of the unit of `texts`, parsed now (not from an image, not from
// the process's cache). Throws CompileError when the texts do not parse and
// std::runtime_error when the unit holds what an image cannot carry.
std::string SaveUnitImage(const DeclarationTexts& texts);

// The image of the engine's base unit (BaseUnit), parsed now.
std::string SaveBaseUnitImage();

// Makes an image known to ImportUnit and BaseUnit. `data` must stay valid for the process
// (a generated constant); it is read only when a unit of its texts is needed.
void RegisterUnitImage(const unsigned char* data, size_t size);

// The unit of `texts` read from the registered images, or nullptr when none
// was made from exactly these texts (or it cannot be read).
std::shared_ptr<const Unit> UnitFromImages(const DeclarationTexts& texts);

// The unit of one image, on top of the base unit; nullptr when it cannot be read
// or was made from other texts than `texts`.
std::shared_ptr<const Unit> LoadUnitImage(const unsigned char* data, size_t size, const DeclarationTexts& texts);

// The base unit read from the registered images, or nullptr.
std::shared_ptr<const Unit> BaseUnitFromImages();

// The units parsed (what ImportUnit and BaseUnit do without an image).
std::shared_ptr<const Unit> ParseImportUnit(const DeclarationTexts& texts);
std::shared_ptr<const Unit> ParseBaseUnit();

}  // namespace ps
