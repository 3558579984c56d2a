// Stage 4, value conversions of the evaluator (interface in Convert.h): to
// integer, real, currency, boolean, character and text, the runtime-typed
// (variant and mixed) operations and comparisons, the conversion nodes the
// compiler emits, and EvalConstant, which folds what the operation table marks
// foldable.
#include "platform/pascal/Convert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/pascal/Runtime.h"
#include "platform/pascal/Utf8.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/ThreadOwn.h"

namespace ps {

// The names describe the runtime tag, not the declared type: an integer of whatever width is
// "Int64". They appear in conversion errors and as the fallback text of ValueToStr.
const char* VarTypeName(const Value& v) {
  switch (v.tag()) {
    case Tag::Empty: return "Empty";
    case Tag::Null: return "Null";
    case Tag::Nil: return "Nil";
    case Tag::Int: return "Int64";
    case Tag::Float: return "Double";
    case Tag::Cur: return "Currency";
    case Tag::Bool: return "Boolean";
    case Tag::Char: return "Char";
    case Tag::Str: return "String";
    case Tag::Arr: return "Array";
    case Tag::Set: return "Set";
    case Tag::Obj: return "Object";
    case Tag::Proc: return "Procedure";
    case Tag::Ref: return "Reference";
  }
  return "Unknown";
}

// Cuts control characters as well as blanks at both ends. The unsigned cast keeps bytes of 0x80
// and above, which are parts of UTF-8 characters and would be negative as a signed char.
static std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Reads a whole text as an integer: an optional sign, then decimal digits, or hexadecimal ones
// after `$` or `0x`. Anything left over makes it false, and out is then untouched.
bool TextToInt(const std::string& in, int64_t& out) {
  std::string s = Trimmed(in);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') { neg = s[i] == '-'; ++i; }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  // A lone "0" has no second character and falls through to the decimal loop.
  if (s[i] == '$' || (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))) {
    i += s[i] == '$' ? 1 : 2;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      // Tested before the multiplication, so no bits are lost at the top. Sixteen digits still
      // fit, and $FFFFFFFFFFFFFFFF comes out as -1 through the signed cast.
      if (v > (UINT64_MAX >> 4)) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    if (v > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(c - '0')) / 10 + (neg ? 1 : 0)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!neg && v > static_cast<uint64_t>(INT64_MAX)) return false;
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// Reads a real number written with the platform's decimal separator. Unlike TextToInt it may have
// written to out when it returns false, so callers must test the result first.
bool TextToFloat(const std::string& in, double& out) {
  std::string s = Trimmed(in);
  if (s.empty()) return false;
  char dec = rtl::FormatSettings().DecimalSeparator;
  std::string c;
  c.reserve(s.size());
  bool digit = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    // strtod wants a point, so the separator is translated. When it is a comma, "1,5" becomes
    // "1.5", while a text with a point is refused below.
    if (ch == dec) c += '.';
    else if (ch >= '0' && ch <= '9') { c += ch; digit = true; }
    else if (ch == '+' || ch == '-' || ch == 'e' || ch == 'E') c += ch;
    else return false;
  }
  // Letting through just digits, signs and the exponent letter keeps out forms strtod would
  // accept, such as "inf", "nan" and hexadecimal. A digit is required because "+" or "E" would
  // pass that filter.
  if (!digit) return false;
  char* end = nullptr;
  out = std::strtod(c.c_str(), &end);
  // strtod stops at the first character it can't use, so "1E" or "1-2" leaves end short of the
  // terminator and fails. "1E999" is read to the end but is infinite, and fails too.
  return end && *end == 0 && std::isfinite(out);
}

std::string FloatToText(double d) {
  // These texts can't be read back: TextToFloat refuses their letters.
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  // Fifteen significant digits hide the binary rounding of a double, so 0.1 prints as 0.1. From
  // 1E15 upwards %G switches to the exponent form.
  std::snprintf(buf, sizeof buf, "%.15G", d);
  std::string s = buf;
  // C writes 1.5E+20; the platform writes 1,5E20 and 1E-7
  size_t e = s.find('E');
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp;
  if (e != std::string::npos) {
    std::string x = s.substr(e + 1);
    bool neg = !x.empty() && x[0] == '-';
    size_t k = (!x.empty() && (x[0] == '-' || x[0] == '+')) ? 1 : 0;
    while (k + 1 < x.size() && x[k] == '0') ++k;
    // The plus sign and leading zeros go, and one digit is kept: "+20" gives E20, "-07" gives E-7.
    exp = std::string("E") + (neg ? "-" : "") + x.substr(k);
  }
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  for (auto& ch : mant)
    if (ch == '.') ch = rtl::FormatSettings().DecimalSeparator;
  return mant + exp;
}

// v counts ten-thousandths. For -12500 the magnitude is 12500, the whole part 1 and the fraction
// 2500, which shortens to 25: the result is -1.25 with the platform's separator.
std::string CurrToText(int64_t v) {
  bool neg = v < 0;
  // The magnitude is taken in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string s = std::to_string(u / 10000);
  uint64_t frac = u % 10000;
  if (frac) {
    char buf[8];
    // Padding to four digits keeps the zeros after the separator: 50 gives "0050", then "005", so
    // 0.005 and not 0.5.
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += rtl::FormatSettings().DecimalSeparator;
    s += f;
  }
  return neg ? "-" + s : s;
}

// Marked noreturn, so the conversion functions can end a switch with it and return no value.
[[noreturn]] static void VarError(Runtime& rt, const Value& v, const char* to) {
  rt.Fail("EVariantError", std::string("Could not convert variant of type (") + VarTypeName(v) + ") into type (" + to + ")");
}

int64_t ToInt(Runtime& rt, const Value& v) {
  switch (v.tag()) {
    // A Char gives its code, so the character '5' is 53, while the string '5' is parsed below and
    // gives 5.
    case Tag::Int: case Tag::Bool: case Tag::Char: return v.i();
    case Tag::Empty: return 0;
    case Tag::Float: {
      // In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives
      // 4.
      double d = std::nearbyint(v.d());
      // Written as a negated range so that NaN, for which both comparisons are false, fails as
      // well. The limit lies a little below 2^63, which keeps the cast defined.
      if (!(d >= -9.2e18 && d <= 9.2e18)) rt.Fail("EOverflow", "Integer overflow");
      return static_cast<int64_t>(d);
    }
    case Tag::Cur: {
      // Currency rounds halves away from zero, unlike the Float case: 25000 (2.5) has q = 2 and r
      // = 5000 and gives 3. The remainder has the sign of v, so -2.5 gives -3.
      int64_t q = v.i() / 10000, r = v.i() % 10000;
      if (r >= 5000) ++q;
      else if (r <= -5000) --q;
      return q;
    }
    case Tag::Str: {
      int64_t i;
      // The integer reading comes first because a double is exact only up to 2^53. A text such as
      // "1E3" fails there and is rounded from its real value.
      if (TextToInt(v.str()->s, i)) return i;
      double d;
      if (TextToFloat(v.str()->s, d) && d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(std::nearbyint(d));
      rt.Fail("EVariantError", "Could not convert variant of type (String) into type (Integer): '" + v.str()->s + "'");
    }
    default: VarError(rt, v, "Integer");
  }
}

double ToFloat(Runtime& rt, const Value& v) {
  switch (v.tag()) {
    case Tag::Float: return v.d();
    // True counts as 1 here, whereas GenericOp turns it into -1 before it calculates. A Char has
    // no case and ends in VarError.
    case Tag::Int: case Tag::Bool: return static_cast<double>(v.i());
    case Tag::Cur: return static_cast<double>(v.i()) / 10000.0;
    case Tag::Empty: return 0;
    case Tag::Str: {
      double d;
      if (TextToFloat(v.str()->s, d)) return d;
      rt.Fail("EVariantError", "Could not convert variant of type (String) into type (Double): '" + v.str()->s + "'");
    }
    default: VarError(rt, v, "Double");
  }
}

// Returns the amount in ten-thousandths. Integers are scaled directly, without the loss of digits
// a double would bring; the rest goes through ToFloat, so 1.23456 becomes 12345.6 and is rounded
// to 12346.
int64_t ToCurScaled(Runtime& rt, const Value& v) {
  if (v.tag() == Tag::Cur) return v.i();
  if (v.tag() == Tag::Int) return v.i() * 10000;
  double d = ToFloat(rt, v) * 10000.0;
  if (!(d >= -9.2e18 && d <= 9.2e18)) rt.Fail("EOverflow", "Currency overflow");
  return static_cast<int64_t>(std::nearbyint(d));
}

// Numbers are true when not zero. A Char goes by its code, so the character '0' is true, but the
// string '0' is read as a number and is false.
bool ToBool(Runtime& rt, const Value& v) {
  switch (v.tag()) {
    case Tag::Bool: case Tag::Int: case Tag::Char: case Tag::Cur: return v.i() != 0;
    case Tag::Float: return v.d() != 0;
    case Tag::Empty: return false;
    case Tag::Str: {
      std::string s = v.str()->s;
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The words match in upper or lower case but without trimming; blanks are tolerated around
      // numbers only, by TextToFloat.
      if (s == "true") return true;
      if (s == "false") return false;
      double d;
      if (TextToFloat(v.str()->s, d)) return d != 0;
      rt.Fail("EVariantError", "Could not convert variant of type (String) into type (Boolean): '" + v.str()->s + "'");
    }
    default: VarError(rt, v, "Boolean");
  }
}

// Empty gives an empty text, but Null, Nil, arrays, sets and objects have no text here and fail.
std::string ToStr(Runtime& rt, const Value& v) {
  switch (v.tag()) {
    case Tag::Str: return v.str()->s;
    case Tag::Char: { std::string r; utf8::Append(r, static_cast<uint32_t>(v.i())); return r; }
    case Tag::Int: return std::to_string(v.i());
    case Tag::Float: return FloatToText(v.d());
    case Tag::Cur: return CurrToText(v.i());
    case Tag::Bool: return v.b() ? "True" : "False";
    case Tag::Empty: return "";
    default: VarError(rt, v, "String");
  }
}

// Gives text without copying when v is already a string; that reference depends on v's string
// staying alive and unchanged. Other values are written into one of two buffers.
const std::string& ToStrRef(Runtime& rt, const Value& v) {
  if (v.tag() == Tag::Str) return v.str()->s;
  struct TwoTexts {
    std::string Text[2];
    int Which = 0;
  };
  TwoTexts& buf = rtl::ThreadOwn<TwoTexts>();
  // Switching buffers lets a caller hold two converted texts at once, as for the two sides of a
  // comparison. A third conversion overwrites the first.
  buf.Which ^= 1;
  buf.Text[buf.Which] = ToStr(rt, v);
  return buf.Text[buf.Which];
}

// The kinds that name their source type, such as IntToFloat, CurToFloat and CharToStr, read the
// payload without looking at the tag, so the operand must already have that type. Those named To
// plus a type mostly go through the checking functions above.
Value ConvertValue(Runtime& rt, ConvKind k, const Value& v) {
  switch (k) {
    case ConvKind::IntToFloat: return Value::Float(static_cast<double>(v.i()));
    case ConvKind::IntToCur: return Value::Cur(v.i() * 10000);
    case ConvKind::FloatToCur: return Value::Cur(ToCurScaled(rt, v));
    case ConvKind::CurToFloat: return Value::Float(static_cast<double>(v.i()) / 10000.0);
    case ConvKind::CharToStr: { std::string r; utf8::Append(r, static_cast<uint32_t>(v.i())); return Value::Str(std::move(r)); }
    case ConvKind::ToStr: return v.tag() == Tag::Str ? v : Value::Str(ToStr(rt, v));
    case ConvKind::ToInt: return Value::Int(ToInt(rt, v));
    // Keeps the low 32 bits instead of failing: 4294967297 becomes 1.
    case ConvKind::ToInt32: return Value::Int(static_cast<int32_t>(ToInt(rt, v)));
    case ConvKind::WrapS8: case ConvKind::WrapU8: case ConvKind::WrapS16:
    case ConvKind::WrapU16: case ConvKind::WrapS32: case ConvKind::WrapU32:
      return Value::Int(WrapInt(WrapWidth(k), v.i()));
    case ConvKind::ToFloat: return Value::Float(ToFloat(rt, v));
    case ConvKind::ToBool: return Value::Bool(ToBool(rt, v));
    case ConvKind::ToCur: return Value::Cur(ToCurScaled(rt, v));
    case ConvKind::ToChar: {
      // A string gives its first character, decoded from UTF-8, and the rest is ignored. Other
      // values are taken as a character code, which must be one that IsScalar accepts.
      if (v.tag() == Tag::Str) {
        size_t len;
        if (v.str()->s.empty()) rt.Fail("EVariantError", "Could not convert an empty string into type (Char)");
        return Value::Char(utf8::Decode(v.str()->s, 0, len));
      }
      int64_t i = ToInt(rt, v);
      if (!utf8::IsScalar(i)) rt.Fail("ERangeError", "Character code out of range (" + std::to_string(i) + ")");
      return Value::Char(static_cast<uint32_t>(i));
    }
    // A value carries its own tag, so it can serve as a variant unchanged.
    case ConvKind::ToVariant: return v;
    case ConvKind::ValueCopy: return CopyValue(v);
    case ConvKind::StrToChar: {
      size_t len;
      if (v.tag() != Tag::Str || v.str()->s.empty()) rt.Fail("EConvertError", "Character expected");
      return Value::Char(utf8::Decode(v.str()->s, 0, len));
    }
    case ConvKind::ToObj:
      if (v.tag() == Tag::Obj || v.tag() == Tag::Nil) return v;
      // An unset or Null variant becomes nil where an object is wanted; numbers and texts fail.
      if (v.tag() == Tag::Empty || v.tag() == Tag::Null) return Value::NilV();
      VarError(rt, v, "Object");
  }
  return v;
}

// Char is left out, because GenericOp takes a character by its text and not by its code.
static bool IsNum(Tag t) { return t == Tag::Int || t == Tag::Float || t == Tag::Cur || t == Tag::Bool; }

// Applies an operator to operands whose types are known only at run time. The order of the tests
// sets the rules: Null wins over everything, then come sets, text, booleans and last numbers,
// where Float beats Currency and Currency beats Int.
Value GenericOp(Runtime& rt, GenOp op, const Value& a, const Value& b) {
  Tag ta = a.tag(), tb = b.tag();
  if (ta == Tag::Null || tb == Tag::Null) return Value::Null();
  if (ta == Tag::Set && tb == Tag::Set) {
    auto* h = new SetH();
    // The new set is put into r before the operation is chosen, so r already holds it if Fail
    // throws.
    Value r = Value::FromHeap(Tag::Set, h);
    if (op == GenOp::Add) h->bits = a.set()->bits | b.set()->bits;
    else if (op == GenOp::Sub) h->bits = a.set()->bits & ~b.set()->bits;
    else if (op == GenOp::Mul) h->bits = a.set()->bits & b.set()->bits;
    else rt.Fail("EInvalidOp", "Invalid set operation");
    return r;
  }
  bool sa = ta == Tag::Str || ta == Tag::Char, sb = tb == Tag::Str || tb == Tag::Char;
  // Plus joins only when both sides are text, or one is text and the other Empty. The string '1' +
  // 2 gets past this and is added as numbers, giving 3.
  if (op == GenOp::Add && (sa && (sb || tb == Tag::Empty))) {
    std::string r = ToStr(rt, a) + ToStr(rt, b);
    rt.CheckStringSize(r.size());
    return Value::Str(std::move(r));
  }
  if (op == GenOp::Add && (sb && ta == Tag::Empty)) return Value::Str(ToStr(rt, b));
  // logical operations on booleans stay boolean
  if ((op == GenOp::And || op == GenOp::Or || op == GenOp::Xor) && (ta == Tag::Bool || tb == Tag::Bool)) {
    bool x = ToBool(rt, a), y = ToBool(rt, b);
    return Value::Bool(op == GenOp::And ? (x && y) : op == GenOp::Or ? (x || y) : (x != y));
  }
  // Brings an operand to Int, Float or Cur; the rest of the function relies on nothing else being
  // left. True becomes -1, with all bits set, and Empty becomes 0.
  auto num = [&](const Value& v) -> Value {
    if (IsNum(v.tag())) return v.tag() == Tag::Bool ? Value::Int(v.i() ? -1 : 0) : v;
    if (v.tag() == Tag::Empty) return Value::Int(0);
    if (v.tag() == Tag::Char) {
      int64_t i;
      // The character '7' counts as 7 and not as its code 55.
      std::string t = ToStr(rt, v);
      if (TextToInt(t, i)) return Value::Int(i);
      rt.Fail("EVariantError", "Could not convert variant of type (String) into type (Double): '" + t + "'");
    }
    if (v.tag() == Tag::Str) {
      int64_t i;
      // Trying the integer first keeps whole numbers in Int, so '2' * '3' is the integer 6.
      if (TextToInt(v.str()->s, i)) return Value::Int(i);
      double d;
      if (TextToFloat(v.str()->s, d)) return Value::Float(d);
      rt.Fail("EVariantError", "Could not convert variant of type (String) into type (Double): '" + v.str()->s + "'");
    }
    VarError(rt, v, "Double");
  };
  Value x = num(a), y = num(b);
  Tag tx = x.tag(), ty = y.tag();
  switch (op) {
    case GenOp::IntDiv: case GenOp::Mod: case GenOp::And: case GenOp::Or: case GenOp::Xor: case GenOp::Shl: case GenOp::Shr: {
      // Real operands are rounded to integers before the operation: 7.6 div 2 is 8 div 2, so 4.
      int64_t p = ToInt(rt, x), q = ToInt(rt, y);
      switch (op) {
        case GenOp::IntDiv: if (q == 0) rt.Fail("EDivByZero", "Division by zero"); return Value::Int(q == -1 ? -p : p / q);
        // A remainder by -1 is 0 anyway, and the lowest int64_t % -1 would overflow in C++.
        case GenOp::Mod: if (q == 0) rt.Fail("EDivByZero", "Division by zero"); return Value::Int(q == -1 ? 0 : p % q);
        case GenOp::And: return Value::Int(p & q);
        case GenOp::Or: return Value::Int(p | q);
        case GenOp::Xor: return Value::Int(p ^ q);
        // C++ leaves shifts by a negative count or by 64 and more undefined, so those give 0.
        case GenOp::Shl: return Value::Int(q < 0 || q > 63 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(p) << q));
        // Shifts as unsigned, so zeros come in at the top: -1 shr 60 is 15.
        default: return Value::Int(q < 0 || q > 63 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(p) >> q));
      }
    }
    default: break;
  }
  // One Float makes the result Float, even when the other side is Currency.
  if (tx == Tag::Float || ty == Tag::Float) {
    double p = ToFloat(rt, x), q = ToFloat(rt, y);
    switch (op) {
      case GenOp::Add: return Value::Float(p + q);
      case GenOp::Sub: return Value::Float(p - q);
      case GenOp::Mul: return Value::Float(p * q);
      default:
        // Checked by hand, since the C++ division would quietly give infinity or NaN.
        if (q == 0) rt.Fail("EZeroDivide", "Floating point division by zero");
        return Value::Float(p / q);
    }
  }
  if (tx == Tag::Cur || ty == Tag::Cur) {
    int64_t p = ToCurScaled(rt, x), q = ToCurScaled(rt, y);
    switch (op) {
      case GenOp::Add: return Value::Cur(p + q);
      case GenOp::Sub: return Value::Cur(p - q);
      case GenOp::Mul: {
        // The product of two scaled amounts is scaled twice, so one factor of 10000 is divided
        // out: 1.5 * 2.25 is 15000 * 22500 = 337500000, then 33750, so 3.375. The 128-bit type
        // holds the product before that division.
        __int128 r = static_cast<__int128>(p) * q;
        __int128 d = r / 10000, m = r % 10000;
        // Halves round away from zero: 0.0001 * 0.5 is 1 * 5000, whose remainder 5000 lifts the
        // result from 0 to 0.0001.
        if (m >= 5000) ++d;
        else if (m <= -5000) --d;
        return Value::Cur(static_cast<int64_t>(d));
      }
      default: {
        if (q == 0) rt.Fail("EZeroDivide", "Floating point division by zero");
        // Dividing cancels the scale, so it is multiplied back in: 1 / 3 is 10000 / 30000 * 10000,
        // rounded to 3333, so 0.3333.
        double r = static_cast<double>(p) / static_cast<double>(q) * 10000.0;
        return Value::Cur(static_cast<int64_t>(std::nearbyint(r)));
      }
    }
  }
  // Both operands are Int by now, because Float and Currency have returned above.
  int64_t p = x.i(), q = y.i();
  switch (op) {
    // Calculated as unsigned so that an overflow wraps around; in signed arithmetic it would be
    // undefined.
    case GenOp::Add: return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(p) + static_cast<uint64_t>(q)));
    case GenOp::Sub: return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(p) - static_cast<uint64_t>(q)));
    case GenOp::Mul: return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(p) * static_cast<uint64_t>(q)));
    default:
      if (q == 0) rt.Fail("EZeroDivide", "Floating point division by zero");
      // The `/` operator on two integers gives a real number: 7 / 2 is 3.5.
      return Value::Float(static_cast<double>(p) / static_cast<double>(q));
  }
}

static int Cmp3(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Compares values whose types are known only at run time. Most cases reduce to a three-way number
// that res turns into the answer for op; Null, object identities and sets have no full order and
// answer directly.
bool GenericCmp(Runtime& rt, CmpOp op, const Value& a, const Value& b) {
  Tag ta = a.tag(), tb = b.tag();
  auto res = [&](int c) {
    switch (op) {
      case CmpOp::Eq: return c == 0;
      case CmpOp::Ne: return c != 0;
      case CmpOp::Lt: return c < 0;
      case CmpOp::Le: return c <= 0;
      case CmpOp::Gt: return c > 0;
      default: return c >= 0;
    }
  };
  // Null equals only Null, and each ordering test with it is false, even Null <= Null.
  if (ta == Tag::Null || tb == Tag::Null) {
    bool both = ta == tb;
    if (op == CmpOp::Eq) return both;
    if (op == CmpOp::Ne) return !both;
    return false;
  }
  bool oa = ta == Tag::Obj || ta == Tag::Nil || ta == Tag::Proc, ob = tb == Tag::Obj || tb == Tag::Nil || tb == Tag::Proc;
  if (oa || ob) {
    auto id = [](const Value& v) -> const void* {
      // Compares the object behind the handle, so two separate handles to one object are equal.
      if (v.tag() == Tag::Obj && v.obj()) return v.obj()->ptr;
      // The added 1 keeps the routine with index 0 apart from nil, whose identity is the null
      // pointer.
      if (v.tag() == Tag::Proc && v.proc()) return reinterpret_cast<const void*>(static_cast<intptr_t>(v.proc()->func + 1));
      return nullptr;
    };
    bool eq = id(a) == id(b);
    return op == CmpOp::Eq ? eq : op == CmpOp::Ne ? !eq : false;
  }
  if (ta == Tag::Set && tb == Tag::Set) {
    const auto& x = a.set()->bits;
    const auto& y = b.set()->bits;
    switch (op) {
      case CmpOp::Eq: return x == y;
      case CmpOp::Ne: return x != y;
      // For sets <= means "is contained in": [1] <= [1, 2] holds because nothing of x lies outside
      // y. >= is the reverse, and < and > are false.
      case CmpOp::Le: return (x & ~y).none();
      case CmpOp::Ge: return (y & ~x).none();
      default: return false;
    }
  }
  bool sa = ta == Tag::Str || ta == Tag::Char, sb = tb == Tag::Str || tb == Tag::Char;
  // Text is compared byte by byte, so case matters. A Char takes part as its UTF-8 text and Empty
  // as an empty one.
  if ((sa && (sb || tb == Tag::Empty)) || (sb && ta == Tag::Empty)) return res(ToStr(rt, a).compare(ToStr(rt, b)));
  // Kept in integers because large values that differ by 1 can become the same double. True counts
  // as 1 here.
  if ((ta == Tag::Int || ta == Tag::Bool || ta == Tag::Empty) && (tb == Tag::Int || tb == Tag::Bool || tb == Tag::Empty)) {
    int64_t x = ta == Tag::Empty ? 0 : a.i(), y = tb == Tag::Empty ? 0 : b.i();
    return res(x < y ? -1 : x > y ? 1 : 0);
  }
  // Currency against an integer is compared in ten-thousandths, which avoids the rounding of a
  // double.
  if ((ta == Tag::Cur || ta == Tag::Int) && (tb == Tag::Cur || tb == Tag::Int)) {
    int64_t x = ToCurScaled(rt, a), y = ToCurScaled(rt, b);
    return res(x < y ? -1 : x > y ? 1 : 0);
  }
  // What remains is compared as real numbers, so the string '10' is greater than 9. Text that is
  // not a number fails in ToFloat.
  return res(Cmp3(ToFloat(rt, a), ToFloat(rt, b)));
}

// For callers that have no Runtime: a temporary one takes the failure, and a value without a text,
// such as an array, yields its type name.
std::string ValueToStr(const Value& v) {
  Runtime rt;
  try {
    return ToStr(rt, v);
  } catch (ScriptError&) {
    return VarTypeName(v);
  }
}

// False has two meanings. With err untouched the tree is not a constant expression; with err set
// it is one, but its evaluation failed.
bool EvalConstant(Node* n, Value& out, std::string& err) {
  // only constants and operators: no loads, calls with effects or host access
  struct Check {
    static bool Pure(Node* k) {
      if (k->op == Op::CallBuiltin) {
        Bi b = static_cast<Bi>(k->a);
        // All built-ins share one op, so the operation table can't tell them apart, and those that
        // may be folded are listed here. They compute a result from their arguments; SetLength or
        // Inc, which change a variable, are not among them.
        if (b != Bi::Length && b != Bi::Chr && b != Bi::Ord && b != Bi::Abs && b != Bi::Sqr &&
            b != Bi::Succ && b != Bi::Pred && b != Bi::Copy && b != Bi::Pos)
          return false;
      } else if (!(OpInfoOf(k->op).rules & kFoldable)) {
        return false;
      }
      for (Node* c : k->kids)
        if (!Pure(c)) return false;
      return true;
    }
  };
  if (!Check::Pure(n)) return false;
  // The Runtime is kept for later folds instead of being built for each constant, and the tag type
  // gives folding an instance of its own.
  Runtime& rt = rtl::ThreadOwn<Runtime, struct ConstantFoldingTag>();
  try {
    out = rt.Eval(n);
    return true;
  } catch (ScriptError& e) {
    // Only an exception object marked as owned is read as ExcData for its message; for anything
    // else thrown the general text is used.
    ObjH* o = e.exc.tag() == Tag::Obj ? e.exc.obj() : nullptr;
    err = o && o->owned ? static_cast<ExcData*>(o->ptr)->message : "Constant expression expected";
    return false;
  }
}

}  // namespace ps
