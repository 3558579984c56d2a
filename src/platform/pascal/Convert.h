// Stage 4, value conversions of the runtime. In: VM values. Out: values of
// another kind, the results of runtime-typed operations (variants, currency,
// mixed operands), and the constant folding the compiler asks for.
#pragma once

#include <string>

#include "platform/pascal/Program.h"
#include "platform/pascal/Value.h"

namespace ps {

class Runtime;

int64_t ToInt(Runtime& rt, const Value& v);
double ToFloat(Runtime& rt, const Value& v);
bool ToBool(Runtime& rt, const Value& v);
std::string ToStr(Runtime& rt, const Value& v);
// The text of a string value without copying; other values go through a buffer
// that the next-but-one call reuses.
const std::string& ToStrRef(Runtime& rt, const Value& v);
int64_t ToCurScaled(Runtime& rt, const Value& v);
Value ConvertValue(Runtime& rt, ConvKind k, const Value& v);
Value GenericOp(Runtime& rt, GenOp op, const Value& a, const Value& b);
bool GenericCmp(Runtime& rt, CmpOp op, const Value& a, const Value& b);

// Number formatting with the calling thread's decimal separator.
std::string FloatToText(double d);
std::string CurrToText(int64_t scaled);
// Parses an integer (decimal or $hex, optional sign); false if `s` is not one.
bool TextToInt(const std::string& s, int64_t& out);
// Parses a real number with the thread's decimal separator; false if `s` is not one.
bool TextToFloat(const std::string& s, double& out);
// Name of a value's type as variant errors report it.
const char* VarTypeName(const Value& v);

}  // namespace ps
