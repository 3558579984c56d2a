// The engine's built-in routines: the intrinsics compiled to CallBuiltin and
// the base routines bound by name (strings, numbers, dates, variants, Exception).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/pascal/Convert.h"
#include "platform/pascal/Runtime.h"
#include "platform/pascal/Utf8.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace ps {

namespace {

// Carries out the built-in routines of the script engine in two ways. CallBuiltin switches on the
// id in a syntax node, evaluates the node's children itself and can write back to the variables
// they name. The other routines are declared to scripts as source text by BaseDeclarations and
// implemented by the host functions of NativeRoutines, under the same names in lower case, which
// read arguments and return results through a Call. The error helpers between them tie the
// ordinals of TIFException to exception classes. Text is UTF-8 and scripts index it by character,
// so code here keeps turning character positions into byte offsets.
std::string SubChars(const std::string& s, int64_t from, int64_t count) {
  // from: 0-based character index
  size_t a = utf8::Offset(s, from);
  if (a >= s.size() || count <= 0) return std::string();
  size_t b = a;
  int64_t k = 0;
  while (b < s.size() && k < count) {
    b += utf8::CharLen(s, b);
    ++k;
  }
  return s.substr(a, b - a);
}

}  // namespace

// The node's a holds the routine, kids the arguments, and b a variant of the routine whose meaning
// differs from case to case, such as string against array.
Value Runtime::CallBuiltin(Node* n) {
  Bi id = static_cast<Bi>(n->a);
  Pos at = n->pos;
  // Errors raised without a position of their own are meant to point at this call, so the position
  // is set before any argument is evaluated.
  curPos_ = at;
  switch (id) {
    case Bi::Length:
    // Both share one count: High is one less than the length, so an empty dynamic array gives -1
    // and a loop from 0 to High does not run.
    case Bi::High: {
      Value v = Eval(n->kids[0]);
      int64_t len = 0;
      switch (v.tag()) {
        case Tag::Str: len = utf8::Length(v.str()); break;
        case Tag::Char: len = 1; break;
        case Tag::Arr: len = static_cast<int64_t>(v.arr()->v.size()); break;
        case Tag::Empty: case Tag::Nil: len = 0; break;
        // Other values are measured by their text form, so the number 125 has length 3.
        default: len = static_cast<int64_t>(utf8::Count(ToStr(*this, v))); break;
      }
      return Value::Int(id == Bi::High ? len - 1 : len);
    }
    case Bi::SetLength: {
      int64_t len = Eval(n->kids[1]).i();
      if (len < 0) len = 0;
      // Evaluating the length may have run another built-in, which leaves its own position in
      // curPos_. It is set again for the size checks below.
      curPos_ = at;
      // The length is checked before the variable is touched, so a refused length leaves the
      // variable as it was.
      if (n->b == 0) CheckStringSize(static_cast<size_t>(len));
      else CheckArrayLength(static_cast<size_t>(len));
      WithLValue(n->kids[0], [&](Value& v) {
        if (n->b == 0) {
          std::string s = v.tag() == Tag::Str ? v.str()->s : std::string();
          int64_t cur = utf8::Count(s);
          // Shortening cuts at the byte offset of a character and cannot split one: "ação" set to
          // 2 keeps the 3 bytes of "aç". Lengthening adds blanks of one byte, so the missing
          // characters and the added bytes are the same number.
          if (len <= cur) s.resize(utf8::Offset(s, len));
          else s.append(static_cast<size_t>(len - cur), ' ');
          v = Value::Str(std::move(s));
        } else {
          if (v.tag() != Tag::Arr || !v.arr()) {
            auto* h = new ArrH();
            v = Value::FromHeap(Tag::Arr, h);
          } else if (v.arr()->rc > 1) {
            // like the platform, SetLength leaves the array unique to this variable
            auto* h = new ArrH();
            // The other holders of the shared array keep its old length and elements, and this
            // variable goes on with copies of the elements.
            h->v.reserve(v.arr()->v.size());
            for (auto& e : v.arr()->v) h->v.push_back(CopyValue(e));
            v = Value::FromHeap(Tag::Arr, h);
          }
          // The array is fetched from v again, because the branches above may have given v a new
          // one.
          auto& vec = v.arr()->v;
          size_t old = vec.size();
          vec.resize(static_cast<size_t>(len));
          // Elements gained by the resize start as the element type's fresh value. Nothing is
          // filled in when the array shrinks, since old is then past the end.
          for (size_t i = old; i < vec.size(); ++i) vec[i] = FreshValue(n->k);
        }
      });
      return Value();
    }
    case Bi::Copy: {
      Value s = Eval(n->kids[0]);
      int64_t i = Eval(n->kids[1]).i();
      int64_t c = Eval(n->kids[2]).i();
      // Arrays are copied from a 0-based index and strings from a 1-based one, so the two forms
      // adjust a low start to different values.
      if (n->b == 1) {
        auto* h = new ArrH();
        Value r = Value::FromHeap(Tag::Arr, h);
        if (s.tag() == Tag::Arr && s.arr()) {
          auto& v = s.arr()->v;
          if (i < 0) i = 0;
          // The test is written as k - i < c because i + c could overflow for a very large count.
          // A negative start has become 0 with the count unchanged, so start -2 and count 3 copies
          // elements 0 to 2.
          for (int64_t k = i; k < static_cast<int64_t>(v.size()) && k - i < c; ++k) h->v.push_back(CopyValue(v[static_cast<size_t>(k)]));
        }
        return r;
      }
      const std::string& str = ToStrRef(*this, s);
      if (i < 1) i = 1;
      if (c <= 0) return Value::Str("");
      if (s.tag() == Tag::Str) {
        StrH* h = s.str();
        // The result is not needed; the call comes first so that the string's ascii flag can be
        // relied on in the next test.
        utf8::Length(h);
        if (h->ascii) {
          if (static_cast<size_t>(i - 1) >= str.size()) return Value::Str("");
          // In plain ASCII a character is one byte, so the index serves as a byte offset and no
          // scan is needed. substr shortens a count that runs past the end.
          return Value::Str(str.substr(static_cast<size_t>(i - 1), static_cast<size_t>(c)));
        }
      }
      // SubChars counts from 0, hence i - 1. A start past the end gives an empty string.
      return Value::Str(SubChars(str, i - 1, c));
    }
    case Bi::Pos: {
      Value sub = Eval(n->kids[0]);
      Value s = Eval(n->kids[1]);
      const std::string& a = ToStrRef(*this, sub);
      const std::string& b = ToStrRef(*this, s);
      // An empty text is reported as not found. std::string::find would place it at 0, which would
      // give 1.
      if (a.empty()) return Value::Int(0);
      size_t p = b.find(a);
      if (p == std::string::npos) return Value::Int(0);
      // The search runs on bytes, which works since a UTF-8 character cannot begin inside another.
      // The characters before the match give the answer: "o" in "ação" is at byte 5 with 3
      // characters before it, so the result is 4.
      return Value::Int(utf8::Count(b.substr(0, p)) + 1);
    }
    case Bi::Delete: {
      // The index and count are evaluated before the variable is opened for writing, and each is
      // evaluated once.
      int64_t i = Eval(n->kids[1]).i();
      int64_t c = Eval(n->kids[2]).i();
      WithLValue(n->kids[0], [&](Value& v) {
        std::string s = v.tag() == Tag::Str ? v.str()->s : std::string();
        int64_t len = utf8::Count(s);
        // A start outside the text or a count below 1 leaves the variable untouched, without an
        // error.
        if (i < 1 || i > len || c <= 0) return;
        size_t a = utf8::Offset(s, i - 1);
        // The end is held to the length, so deleting 10 characters from position 5 of "abcdef"
        // removes "ef".
        size_t b = utf8::Offset(s, std::min(len, i - 1 + c));
        s.erase(a, b - a);
        v = Value::Str(std::move(s));
      });
      return Value();
    }
    case Bi::Insert: {
      Value sub = Eval(n->kids[0]);
      int64_t i = Eval(n->kids[2]).i();
      WithLValue(n->kids[1], [&](Value& v) {
        std::string s = v.tag() == Tag::Str ? v.str()->s : std::string();
        int64_t len = utf8::Count(s);
        if (i < 1) i = 1;
        // Unlike Delete, Insert moves a position outside the text to the nearest end: position 10
        // in "abc" becomes 4 and the text is appended.
        if (i > len + 1) i = len + 1;
        s.insert(utf8::Offset(s, i - 1), ToStr(*this, sub));
        v = Value::Str(std::move(s));
      });
      return Value();
    }
    case Bi::Chr: {
      int64_t c = Eval(n->kids[0]).i();
      // The code is tested while still 64 bits wide. After the cast a number too large for 32 bits
      // could look like a valid character.
      if (!utf8::IsScalar(c)) Error(at, "ERangeError", "Character code out of range (" + std::to_string(c) + ")");
      return Value::Char(static_cast<uint32_t>(c));
    }
    case Bi::Ord: {
      Value v = Eval(n->kids[0]);
      if (v.tag() == Tag::Int || v.tag() == Tag::Char || v.tag() == Tag::Bool) return Value::Int(v.i());
      return Value::Int(ToInt(*this, v));
    }
    case Bi::Succ:
    case Bi::Pred: {
      Value v = Eval(n->kids[0]);
      int64_t r = v.i() + (id == Bi::Succ ? 1 : -1);
      // The result keeps the kind of the argument: b is 1 for a character and 2 for a Boolean;
      // otherwise it is an integer.
      if (n->b == 1) return Value::Char(static_cast<uint32_t>(r));
      if (n->b == 2) return Value::Bool(r != 0);
      return Value::Int(r);
    }
    case Bi::Inc:
    case Bi::Dec: {
      int64_t by = Eval(n->kids[1]).i();
      if (id == Bi::Dec) by = -by;
      Node* lv = n->kids[0];
      // b: 0 integer, 1 char, 2 boolean, 2 + width for a narrow integer (wrapped)
      const IntWidth w = n->b > 2 ? static_cast<IntWidth>(n->b - 2) : IntWidth::Full;
      if (n->b == 0 || n->b > 2) {
        if (lv->op == Op::LLoad || lv->op == Op::GLoad) {  // the common case: a counter variable
          // The slot is changed in place, without the callback of WithLValue. The amount was
          // evaluated above, so no evaluation runs while v refers to the slot. A slot that does
          // not hold an integer yet goes on to the general path.
          Value& v = lv->op == Op::LLoad ? stk_[fp_ + static_cast<size_t>(lv->a)] : globals_[static_cast<size_t>(lv->a)];
          if (v.tag() == Tag::Int) {
            // Adding as unsigned makes overflow wrap, where signed overflow would be undefined.
            // WrapInt then brings the sum into the variable's width.
            v.setInt(WrapInt(w, static_cast<int64_t>(static_cast<uint64_t>(v.i()) + static_cast<uint64_t>(by))));
            return Value();
          }
        }
      }
      WithLValue(lv, [&](Value& v) {
        // A variable that was not given a value counts as 0, so Inc on it by 1 stores 1.
        int64_t r = static_cast<int64_t>(static_cast<uint64_t>(v.tag() == Tag::Empty ? 0 : v.i()) + static_cast<uint64_t>(by));
        v = n->b == 1 ? Value::Char(static_cast<uint32_t>(r)) : n->b == 2 ? Value::Bool(r != 0) : Value::Int(WrapInt(w, r));
      });
      return Value();
    }
    case Bi::Abs: {
      Value v = Eval(n->kids[0]);
      if (v.tag() == Tag::Int) return Value::Int(v.i() < 0 ? -v.i() : v.i());
      // Currency is held as a scaled integer, so its sign is turned on that integer and the result
      // stays Currency without a detour through Double.
      if (v.tag() == Tag::Cur) return Value::Cur(v.i() < 0 ? -v.i() : v.i());
      return Value::Float(std::fabs(ToFloat(*this, v)));
    }
    case Bi::Sqr: {
      Value v = Eval(n->kids[0]);
      // The product of two integers wraps on overflow through unsigned arithmetic. Other kinds,
      // Currency included, give a float.
      if (v.tag() == Tag::Int) return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(v.i()) * static_cast<uint64_t>(v.i())));
      double d = ToFloat(*this, v);
      return Value::Float(d * d);
    }
    case Bi::Assigned: {
      Value v = Eval(n->kids[0]);
      switch (v.tag()) {
        // An object counts as assigned when its handle has a pointer and still reports itself
        // alive, so a variable left holding a dead object answers False.
        case Tag::Obj: return Value::Bool(v.obj() && v.obj()->ptr && v.obj()->isAlive());
        case Tag::Proc: return Value::Bool(v.proc() != nullptr);
        // An array is assigned when it has elements; one set to length 0 answers False like nil.
        case Tag::Arr: return Value::Bool(v.arr() && !v.arr()->v.empty());
        case Tag::Nil: case Tag::Empty: case Tag::Null: return Value::Bool(false);
        default: return Value::Bool(true);
      }
    }
    case Bi::Include:
    case Bi::Exclude: {
      int64_t e = Eval(n->kids[1]).i();
      // Sets hold the elements 0 to 255, and the test keeps the index inside the bit set.
      if (e < 0 || e > 255) Error(at, "ERangeError", "Set element out of range");
      WithLValue(n->kids[0], [&](Value& v) {
        // A new set is built instead of changing the bits in place, because other values may share
        // the old one. A variable that holds no set starts from an empty one.
        auto* h = new SetH();
        if (v.tag() == Tag::Set) h->bits = v.set()->bits;
        if (id == Bi::Include) h->bits.set(static_cast<size_t>(e));
        else h->bits.reset(static_cast<size_t>(e));
        v = Value::FromHeap(Tag::Set, h);
      });
      return Value();
    }
    case Bi::FreeObj: {
      Value v = Eval(n->kids[0]);
      // Freeing nil or a variable without a value does nothing, as Free does on the platform. This
      // must come before CheckObj, which insists on an object.
      if (v.tag() == Tag::Nil || v.tag() == Tag::Empty) return Value();
      ObjH* o = CheckObj(v, at);
      if (o->owned) {
        // An object the engine owns is just marked, because other values may still refer to its
        // handle. Objects of the host go to the free function below instead.
        o->freed = true;
        return Value();
      }
      // Without a free function from the host, scripts have no means of freeing the host's
      // objects, and the error names the class.
      if (!freeFn_) Error(at, "EInvalidOperation", "Objects of class " + ClassName(o->cls) + " cannot be freed by scripts");
      Value args[1] = {v};
      Call c(*this, args, 1, -1);
      try {
        (*freeFn_)(c);
      } catch (ScriptError&) {
        // A script error passes on unchanged with its own class. Its handler stands first so that
        // the broader one below does not wrap it again.
        throw;
      } catch (const std::exception& e) {
        // A C++ exception of the host becomes a script exception, so a script can handle it with
        // try and except.
        Error(at, "Exception", e.what());
      }
      return Value();
    }
    case Bi::ClassNameOf: {
      Value v = Eval(n->kids[0]);
      ObjH* o = CheckObj(v, at);
      return Value::Str(ClassName(o->cls));
    }
    default:
      // An id without a case above ends in a script error instead of returning an empty value
      // unnoticed.
      Error(at, "Exception", "Unsupported built-in");
  }
}

// ---------------------------------------------------------------------------
// Base routines bound by name

namespace {

// Dates and times are the runtime library's (rtl/DateUtils): one calendar for
// the engine's routines and the DateUtils import.
int ClampInt(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

}  // namespace

const std::string& BaseDeclarations() {
  // The text is built once and returned by reference. A routine added here also needs an entry in
  // NativeRoutines under its lower-case name. The order of TIFException is fixed as well: ErrKind
  // and the table in ErrorKindText use its ordinals.
  static const std::string text = R"(
type
  TObject = class
    constructor Create;
  end;
  IUnknown = interface
  end;
  IInterface = IUnknown;
  TDateTime = Double;
  TDate = Double;
  TTime = Double;
  Exception = class(TObject)
    constructor Create(const Msg: string);
    property Message: string read write;
  end;
  EConvertError = class(Exception);
  EAbort = class(Exception);
  EListError = class(Exception);
  EStringListError = class(EListError);
  EInOutError = class(Exception);
  EVariantError = class(Exception);
  EMathError = class(Exception);
  EZeroDivide = class(EMathError);
  EOverflow = class(EMathError);
  EInvalidOp = class(EMathError);
  EIntError = class(Exception);
  EDivByZero = class(EIntError);
  ERangeError = class(EIntError);
  EIntOverflow = class(EIntError);
  EAccessViolation = class(Exception);
  EInvalidCast = class(Exception);
  EInvalidOperation = class(Exception);
  EArgumentException = class(Exception);
  EStackOverflow = class(Exception);
  EOutOfMemory = class(Exception);
const
  MaxInt = 2147483647;
  MaxLongInt = 2147483647;
function IntToStr(Value: Int64): string;
function StrToInt(const S: string): Int64;
function StrToIntDef(const S: string; Default: Int64): Int64;
function StrToFloat(const S: string): Extended;
function StrToFloatDef(const S: string; Default: Extended): Extended;
function FloatToStr(Value: Extended): string;
function CurrToStr(Value: Currency): string;
function IntToHex(Value: Int64; Digits: Integer): string;
function StringOfChar(Ch: Char; Count: Integer): string;
function QuotedStr(const S: string): string;
function UpperCase(const S: string): string;
function LowerCase(const S: string): string;
function AnsiUpperCase(const S: string): string;
function AnsiLowerCase(const S: string): string;
function Trim(const S: string): string;
function TrimLeft(const S: string): string;
function TrimRight(const S: string): string;
function CompareText(const S1, S2: string): Integer;
function CompareStr(const S1, S2: string): Integer;
function SameText(const S1, S2: string): Boolean;
function Round(X: Extended): Int64;
function Trunc(X: Extended): Int64;
function Int(X: Extended): Extended;
function Frac(X: Extended): Extended;
function Sqrt(X: Extended): Extended;
function Now: TDateTime;
function Date: TDateTime;
function Time: TDateTime;
function EncodeDate(Year, Month, Day: Word): TDateTime;
procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);
function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;
procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);
function FormatDateTime(const Format: string; DateTime: TDateTime): string;
function DateToStr(const DateTime: TDateTime): string;
function TimeToStr(const DateTime: TDateTime): string;
function DateTimeToStr(const DateTime: TDateTime): string;
function StrToDate(const S: string): TDateTime;
function FormatFloat(const Format: string; Value: Extended): string;
function VarIsNull(const V: Variant): Boolean;
function VarIsEmpty(const V: Variant): Boolean;
function Null: Variant;
function Unassigned: Variant;
const
  varEmpty = 0; varNull = 1; varSmallint = 2; varInteger = 3; varSingle = 4; varDouble = 5;
  varCurrency = 6; varDate = 7; varOleStr = 8; varDispatch = 9; varError = 10; varBoolean = 11;
  varVariant = 12; varUnknown = 13; varShortInt = 16; varByte = 17; varWord = 18; varLongWord = 19;
  varInt64 = 20; varString = 256; varUString = 258; varArray = 8192;
function VarType(const V: Variant): Integer;
function StrToInt64(const S: string): Int64;
function StrToInt64Def(const S: string; Default: Int64): Int64;
function Int64ToStr(Value: Int64): string;
function Padl(const S: string; I: Integer): string;
function Padr(const S: string; I: Integer): string;
function Padz(const S: string; I: Integer): string;
function Replicate(C: Char; I: Integer): string;
function StrGet(var S: string; I: Integer): Char;
procedure StrSet(C: Char; I: Integer; var S: string);
function Odd(X: Int64): Boolean;
function Sin(X: Extended): Extended;
function Cos(X: Extended): Extended;
function ArcTan(X: Extended): Extended;
function Exp(X: Extended): Extended;
function Ln(X: Extended): Extended;
function Pi: Extended;
procedure RaiseLastException;
type
  TIFException = (ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode,
    erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange,
    erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError,
    erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException,
    erNullVariantError, erInterfaceNotSupported, erCustomError);
  TPSError = TIFException;
procedure RaiseException(Ex: TIFException; const Param: string);
function ExceptionType: TIFException;
function ExceptionParam: string;
function ExceptionToString(Ex: TIFException; const Param: string): string;
function StrGet2(S: string; I: Integer): Char;
function WStrGet(var S: string; I: Integer): Char;
procedure WStrSet(C: Char; I: Integer; var S: string);
function VarArrayOf(const Values: array of Variant): Variant;
function VarArrayGet(var S: Variant; I: Integer): Variant;
procedure VarArraySet(C: Variant; I: Integer; var S: Variant);
)";
  return text;
}

namespace {

// The error kinds of TIFException, by ordinal.
enum ErrKind : int {
  // Just the kinds that the code below tests by name are listed. Their numbers must follow the
  // order of TIFException in the declarations, and kErKindCount is one more than its last ordinal.
  kErNoError = 0, kErCannotImport = 1, kErOutOfRange = 10, kErOutOfStackRange = 11, kErTypeMismatch = 12,
  kErDivideByZero = 15, kErMathError = 16, kErOutOfMemory = 19, kErException = 20, kErNullPointer = 21,
  kErCustomError = 24, kErKindCount = 25
};

// ExceptionToString: the text of an error kind; Param is the text of the
// error itself for erException and erCustomError and the name for erCannotImport.
std::string ErrorKindText(int64_t kind, const std::string& param) {
  // The table is indexed by ordinal. The last entry is empty because a custom error consists of
  // its parameter alone.
  static const char* const kText[kErKindCount] = {
      "No Error", "Cannot Import ", "Invalid Type", "Internal error", "Invalid Header", "Invalid Opcode",
      "Invalid Opcode Parameter", "no Main Proc", "Out of Global Vars range", "Out of Proc Range",
      "Out Of Range", "Out Of Stack Range", "Type Mismatch", "Unexpected End Of File", "Version error",
      "divide by Zero", "Math error", "Could not call proc", "Out of Record Fields Range", "Out Of Memory",
      "Exception: ", "Null Pointer Exception", "Null variant error", "Interface not supported", ""};
  // A script can pass any integer as the kind, so the range is tested before the table is read.
  if (kind < 0 || kind >= kErKindCount) return "Unknown error";
  std::string r = kText[kind];
  // For these kinds the table gives a beginning and the parameter completes it: kind 20 with "disk
  // full" reads "Exception: disk full".
  if (kind == kErCannotImport || kind == kErException || kind == kErCustomError) r += param;
  return r;
}

// The exception class RaiseException raises for an error kind.
const char* ErrorKindClass(int64_t kind) {
  switch (kind) {
    case kErOutOfRange: return "ERangeError";
    case kErOutOfStackRange: return "EStackOverflow";
    case kErTypeMismatch: return "EInvalidCast";
    case kErDivideByZero: return "EDivByZero";
    case kErMathError: return "EMathError";
    case kErOutOfMemory: return "EOutOfMemory";
    case kErNullPointer: return "EAccessViolation";
    // Kinds without a class of their own are raised as Exception. ExceptionType can still tell
    // them apart, since RaiseException stores the kind in the exception.
    default: return "Exception";
  }
}

// ExceptionType: the kind RaiseException gave the exception, else the kind
// its class stands for (the engine's run-time errors), else erException.
int64_t ErrorKindOf(Runtime& rt, const Value& exc) {
  ObjH* o = exc.tag() == Tag::Obj ? exc.obj() : nullptr;
  if (!o) return kErException;
  // ExcData is read only from objects the engine owns; the pointer of another object is something
  // else. A negative kind means none was given, and the class decides.
  if (o->owned && static_cast<ExcData*>(o->ptr)->kind >= 0) return static_cast<ExcData*>(o->ptr)->kind;
  // The first match wins and IsA accepts descendants, so a class must stand before its ancestor.
  // EZeroDivide descends from EMathError: listed after it, it would answer ErMathError instead of
  // ErDivideByZero.
  static const std::pair<const char*, int> kByClass[] = {
      {"EDivByZero", kErDivideByZero}, {"EZeroDivide", kErDivideByZero}, {"ERangeError", kErOutOfRange},
      {"EIntOverflow", kErMathError},  {"EOverflow", kErMathError},      {"EUnderflow", kErMathError},
      {"EInvalidOp", kErMathError},    {"EMathError", kErMathError},     {"EAccessViolation", kErNullPointer},
      {"EInvalidCast", kErTypeMismatch}, {"EVariantError", kErTypeMismatch}, {"EOutOfMemory", kErOutOfMemory},
      {"EStackOverflow", kErOutOfStackRange}};
  for (const auto& [name, kind] : kByClass)
    if (rt.IsA(o->cls, rt.ClassIndex(name))) return kind;
  return kErException;
}

// The element I of the variant array held by v (an array value).
Value* VarArrayCell(Call& c, Value& v, int64_t i) {
  if (v.tag() != Tag::Arr || !v.arr()) c.Engine().Fail("EVariantError", "Variant is not an array");
  auto& cells = v.arr()->v;
  if (i < 0 || i >= static_cast<int64_t>(cells.size()))
    c.Engine().Fail("ERangeError", "Index out of range (" + std::to_string(i) + ")");
  // The pointer leads into the array's own storage, so it must be used before the array is resized
  // or released.
  return &cells[static_cast<size_t>(i)];
}

// CompareStr and CompareText as the platform answers them: the difference of
// the first two characters that differ (CompareText with ASCII letters taken
// as capitals), else the difference of the lengths.
int64_t CompareChars(const std::string& a, const std::string& b, bool ignoreCase) {
  // Each text has its own offset, since the two may hold characters of different byte lengths.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la, lb;
    uint32_t ca = utf8::Decode(a, i, la), cb = utf8::Decode(b, j, lb);
    if (ignoreCase) {
      // Only ASCII letters are folded, by 32: "a" against "B" compares 65 with 66 and gives -1.
      // Accented letters keep their case.
      if (ca >= 'a' && ca <= 'z') ca -= 32;
      if (cb >= 'a' && cb <= 'z') cb -= 32;
    }
    if (ca != cb) return static_cast<int64_t>(ca) - static_cast<int64_t>(cb);
    i += la;
    j += lb;
  }
  // At least one text is used up here and the parts before had as many characters on both sides,
  // so the difference of the rests is that of the lengths: "ab" against "abcd" gives -2.
  return static_cast<int64_t>(utf8::Count(a.substr(i))) - static_cast<int64_t>(utf8::Count(b.substr(j)));
}

// StrToInt's reading: blanks may lead the number, nothing may follow it.
bool StrTextToInt(const std::string& s, int64_t& out) {
  // A trailing blank or control character is refused before TextToInt sees the text, so "12 "
  // fails while " 12" is passed on.
  if (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') return false;
  return TextToInt(s, out);
}
}  // namespace

const std::unordered_map<std::string, HostFn>& NativeRoutines() {
  // The map is built on the first call and kept for the life of the program. Keys are lower case;
  // a method's key is its class and name joined by a point.
  static const std::unordered_map<std::string, HostFn> m = [] {
    std::unordered_map<std::string, HostFn> r;
    // The lambdas that use this helper capture it by copy, because the map outlives the local
    // variables of this initializer.
    auto conv = [](Call& c, const std::string& s) -> int64_t {
      int64_t v;
      if (!StrTextToInt(s, v)) c.Engine().Fail("EConvertError", "'" + s + "' is not a valid integer value");
      return v;
    };
    r["inttostr"] = [](Call& c) { c.ReturnStr(std::to_string(c.Int(0))); };
    // An alias copies the function registered just before it. The original has to be entered
    // first, or the copy would be an empty function.
    r["int64tostr"] = r["inttostr"];
    r["strtoint"] = [conv](Call& c) { c.ReturnInt(conv(c, c.Str(0))); };
    r["strtoint64"] = r["strtoint"];
    // v is read only after a successful conversion; otherwise the second argument is the answer.
    r["strtointdef"] = [](Call& c) { int64_t v; c.ReturnInt(StrTextToInt(c.Str(0), v) ? v : c.Int(1)); };
    r["strtoint64def"] = r["strtointdef"];
    // the dialect's padding routines: blanks (Padl, Padr) or zeros (Padz) up to
    // I characters; a longer text is left as it is
    auto pad = [](Call& c, char ch, bool left) {
      std::string s = c.Str(0);
      // The width counts characters, so "ação" padded to 6 gets 2 more although it already has 5
      // bytes. A result of 0 or less leaves the text alone.
      const int64_t n = c.Int(1) - utf8::Count(s);
      if (n > 0) {
        // The size check is in bytes, and each added blank or zero is one byte. It runs before the
        // longer text is built.
        c.Engine().CheckStringSize(s.size() + static_cast<size_t>(n));
        s = left ? std::string(static_cast<size_t>(n), ch) + s : s + std::string(static_cast<size_t>(n), ch);
      }
      c.ReturnStr(std::move(s));
    };
    r["padl"] = [pad](Call& c) { pad(c, ' ', true); };
    r["padr"] = [pad](Call& c) { pad(c, ' ', false); };
    r["padz"] = [pad](Call& c) { pad(c, '0', true); };
    r["strget"] = [](Call& c) {
      const std::string s = c.Str(0);
      const int64_t i = c.Int(1);
      // Positions run from 1 to the number of characters, so an empty text has no valid position.
      if (i < 1 || i > utf8::Count(s)) c.Engine().Fail("ERangeError", "String index out of range (" + std::to_string(i) + ")");
      size_t len;
      c.Return(Value::Char(utf8::Decode(s, utf8::Offset(s, i - 1), len)));
    };
    r["strset"] = [](Call& c) {
      // v is the caller's variable itself, and the assignment at the end changes it. A value that
      // is not a string is replaced by its text form with the character changed.
      Value& v = c.VarArg(2);
      std::string s = v.tag() == Tag::Str ? v.str()->s : ToStr(c.Engine(), v);
      const int64_t i = c.Int(1);
      if (i < 1 || i > utf8::Count(s)) c.Engine().Fail("ERangeError", "String index out of range (" + std::to_string(i) + ")");
      const size_t off = utf8::Offset(s, i - 1);
      std::string ch;
      utf8::Append(ch, static_cast<uint32_t>(c.Arg(0).i()));
      // The old and new character may differ in bytes, so the string is spliced instead of
      // overwritten: putting "c" at position 2 of "ação" replaces two bytes by one.
      s.replace(off, utf8::CharLen(s, off), ch);
      v = Value::Str(std::move(s));
    };
    // One implementation serves the three names. It reads its text without writing back, so it
    // fits both the var parameter and the value parameter of the declarations.
    r["strget2"] = r["wstrget"] = r["strget"];
    r["wstrset"] = r["strset"];
    r["raiselastexception"] = [](Call& c) { c.Engine().RaiseLast(); };
    // the dialect's exception information: the kind and text of the exception
    // being handled (erNoError and '' outside a handler)
    r["raiseexception"] = [](Call& c) {
      // the class follows the kind (ErDivideByZero is an EDivByZero, ...); the
      // message is Param, or the kind's text without one
      const int64_t kind = c.Int(0);
      const std::string param = c.Str(1);
      try {
        // Fail leaves by throwing, and the handler below catches that exception to complete it.
        c.Engine().Fail(ErrorKindClass(kind), param.empty() ? ErrorKindText(kind, param) : param);
      } catch (ScriptError& e) {
        // Storing the kind lets ExceptionType return the number the script gave even when the
        // class is the plain Exception, as for kind 5. The bare throw then passes on the same
        // exception.
        static_cast<ExcData*>(e.exc.obj()->ptr)->kind = static_cast<int>(kind);
        throw;
      }
    };
    r["exceptiontype"] = [](Call& c) {
      const Value* e = c.Engine().HandledException();
      c.ReturnInt(e ? ErrorKindOf(c.Engine(), *e) : int64_t{kErNoError});
    };
    r["exceptionparam"] = [](Call& c) {
      const Value* e = c.Engine().HandledException();
      // An object that the engine does not own carries no ExcData, so it gives an empty text, as
      // does the absence of a handled exception.
      ObjH* o = e && e->tag() == Tag::Obj ? e->obj() : nullptr;
      c.ReturnStr(o && o->owned ? static_cast<ExcData*>(o->ptr)->message : std::string());
    };
    r["exceptiontostring"] = [](Call& c) { c.ReturnStr(ErrorKindText(c.Int(0), c.Str(1))); };
    // a variant array is the array value itself, indexed from 0
    r["vararrayof"] = [](Call& c) { c.Return(c.Arg(0)); };
    r["vararrayget"] = [](Call& c) {
      // The array is reached through the caller's variable and a copy of the cell's value is
      // returned. A variable without an array, or an index outside it, raises an error in
      // VarArrayCell.
      Value* cell = VarArrayCell(c, c.VarArg(0), c.Int(1));
      c.Return(*cell);
    };
    r["vararrayset"] = [](Call& c) {
      Value v = c.Arg(0);
      *VarArrayCell(c, c.VarArg(2), c.Int(1)) = std::move(v);
    };
    // Testing the lowest bit also works for negative numbers, where the remainder of -3 by 2 would
    // be -1 and not 1.
    r["odd"] = [](Call& c) { c.ReturnBool((c.Int(0) & 1) != 0); };
    r["sin"] = [](Call& c) { c.ReturnFloat(std::sin(c.Float(0))); };
    r["cos"] = [](Call& c) { c.ReturnFloat(std::cos(c.Float(0))); };
    r["arctan"] = [](Call& c) { c.ReturnFloat(std::atan(c.Float(0))); };
    r["exp"] = [](Call& c) { c.ReturnFloat(std::exp(c.Float(0))); };
    r["ln"] = [](Call& c) {
      const double d = c.Float(0);
      // as the platform's floating point unit: the logarithm of 0 is a division by zero
      if (d == 0) c.Engine().Fail("EZeroDivide", "Floating point division by zero");
      // The negated test also catches NaN, for which d > 0 and d < 0 are both false.
      if (!(d > 0)) c.Engine().Fail("EInvalidOp", "Invalid floating point operation");
      c.ReturnFloat(std::log(d));
    };
    r["pi"] = [](Call& c) { c.ReturnFloat(3.14159265358979323846); };
    r["vartype"] = [](Call& c) {
      const Value& v = c.Arg(0);
      // The numbers are the var constants of the declarations. Kinds without a case below answer
      // 12, varVariant.
      int64_t t = 12;
      switch (v.tag()) {
        case Tag::Empty: t = 0; break;
        case Tag::Null: t = 1; break;
        // Integers are held in 64 bits, so the value decides the type: 5 is a varInteger,
        // 3000000000 a varInt64.
        case Tag::Int: t = v.i() >= INT32_MIN && v.i() <= INT32_MAX ? 3 : 20; break;
        case Tag::Float: t = 5; break;
        case Tag::Cur: t = 6; break;
        case Tag::Bool: t = 11; break;
        case Tag::Str: case Tag::Char: t = 256; break;
        case Tag::Obj: case Tag::Nil: t = 13; break;
        // An array answers varArray combined with varVariant, which is 8204, so a script has to
        // test the varArray bit and not compare with 8192.
        case Tag::Arr: t = 8192 | 12; break;
        default: break;
      }
      c.ReturnInt(t);
    };
    r["strtofloat"] = [](Call& c) { c.ReturnFloat(rtl::StrToFloat(c.Str(0))); };
    r["strtofloatdef"] = [](Call& c) { c.ReturnFloat(rtl::StrToFloatDef(c.Str(0), c.Float(1))); };
    r["floattostr"] = [](Call& c) { c.ReturnStr(rtl::FloatToStr(c.Float(0))); };
    // The argument goes to the scaled form as it is, not through c.Float, so a Currency value is
    // not rounded by Double on its way to text.
    r["currtostr"] = [](Call& c) { c.ReturnStr(CurrToText(ToCurScaled(c.Engine(), c.Arg(0)))); };
    r["inttohex"] = [](Call& c) {
      char b[32];
      int64_t d = c.Int(1);
      if (d < 0) d = 0;
      // Sixteen digits are the most a 64-bit value needs, and the limit keeps the output inside
      // the buffer.
      if (d > 16) d = 16;
      // Digits is a minimum width: 255 with 4 gives 00FF, and a longer number is not cut. Negative
      // numbers print as unsigned, so -1 gives sixteen F.
      std::snprintf(b, sizeof b, "%0*llX", static_cast<int>(d), static_cast<unsigned long long>(c.Int(0)));
      c.ReturnStr(b);
    };
    r["stringofchar"] = [](Call& c) {
      int64_t n = c.Int(1);
      std::string ch = CharToUtf8(static_cast<uint32_t>(c.Arg(0).i()));
      // The size is counted in bytes, so the length of the character in UTF-8 enters it. A count
      // of 0 or less skips the check and gives an empty string.
      if (n > 0) c.Engine().CheckStringSize(static_cast<size_t>(n) * ch.size());
      std::string s;
      for (int64_t i = 0; i < n; ++i) s += ch;
      c.ReturnStr(std::move(s));
    };
    r["replicate"] = r["stringofchar"];
    r["quotedstr"] = [](Call& c) {
      std::string s = c.Str(0), o = "'";
      // An inner quote is written twice, so the result is a valid string literal: it's becomes
      // 'it''s'.
      for (char ch : s) { o += ch; if (ch == '\'') o += '\''; }
      c.ReturnStr(o + "'");
    };
    r["uppercase"] = [](Call& c) { c.ReturnStr(rtl::UpperCase(c.Str(0))); };
    r["lowercase"] = [](Call& c) { c.ReturnStr(rtl::LowerCase(c.Str(0))); };
    r["ansiuppercase"] = [](Call& c) { c.ReturnStr(rtl::AnsiUpperCase(c.Str(0))); };
    r["ansilowercase"] = [](Call& c) { c.ReturnStr(rtl::AnsiLowerCase(c.Str(0))); };
    r["trim"] = [](Call& c) { c.ReturnStr(rtl::Trim(c.Str(0))); };
    r["trimleft"] = [](Call& c) { c.ReturnStr(rtl::TrimLeft(c.Str(0))); };
    r["trimright"] = [](Call& c) { c.ReturnStr(rtl::TrimRight(c.Str(0))); };
    r["comparetext"] = [](Call& c) { c.ReturnInt(CompareChars(c.Str(0), c.Str(1), true)); };
    r["comparestr"] = [](Call& c) { c.ReturnInt(CompareChars(c.Str(0), c.Str(1), false)); };
    r["sametext"] = [](Call& c) { c.ReturnBool(rtl::SameText(c.Str(0), c.Str(1))); };
    auto toInt64 = [](Call& c, double d) -> int64_t {
      // The limit lies a little below 2 to the power 63, because casting a double outside the
      // range of int64_t is undefined. The negated form sends NaN to the error too.
      if (!(d >= -9.2e18 && d <= 9.2e18)) c.Engine().Fail("EInvalidOp", "Invalid floating point operation");
      return static_cast<int64_t>(d);
    };
    // In the default rounding mode nearbyint sends halves to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4.
    r["round"] = [toInt64](Call& c) { c.ReturnInt(toInt64(c, std::nearbyint(c.Float(0)))); };
    r["trunc"] = [toInt64](Call& c) { c.ReturnInt(toInt64(c, std::trunc(c.Float(0)))); };
    r["int"] = [](Call& c) { c.ReturnFloat(std::trunc(c.Float(0))); };
    // The fraction keeps the sign of the number: -1.25 gives -0.25, so Int and Frac add up to the
    // argument.
    r["frac"] = [](Call& c) { double d = c.Float(0); c.ReturnFloat(d - std::trunc(d)); };
    r["sqrt"] = [](Call& c) {
      double d = c.Float(0);
      if (d < 0) c.Engine().Fail("EInvalidOp", "Invalid floating point operation");
      c.ReturnFloat(std::sqrt(d));
    };
    r["now"] = [](Call& c) { c.ReturnFloat(rtl::Now()); };
    r["date"] = [](Call& c) { c.ReturnFloat(rtl::Date()); };
    r["time"] = [](Call& c) { c.ReturnFloat(rtl::Time()); };
    r["encodedate"] = [](Call& c) {
      // Clamping keeps a wrong value wrong: 4294967298 would turn into month 2 in a plain cast to
      // 32 bits, while here it becomes 2147483647 and EncodeDate gets to see a month out of range.
      c.ReturnFloat(rtl::EncodeDate(ClampInt(c.Int(0)), ClampInt(c.Int(1)), ClampInt(c.Int(2))));
    };
    r["decodedate"] = [](Call& c) {
      int y = 0, m = 0, d = 0;
      // The date is read and split into locals before the var arguments are written, so the result
      // holds even if the script passes its date variable as one of them.
      rtl::DecodeDate(c.Float(0), y, m, d);
      c.VarArg(1) = Value::Int(y);
      c.VarArg(2) = Value::Int(m);
      c.VarArg(3) = Value::Int(d);
    };
    r["encodetime"] = [](Call& c) {
      c.ReturnFloat(rtl::EncodeTime(ClampInt(c.Int(0)), ClampInt(c.Int(1)), ClampInt(c.Int(2)), ClampInt(c.Int(3))));
    };
    r["decodetime"] = [](Call& c) {
      int h = 0, mi = 0, s = 0, ms = 0;
      // The parts go through locals for the same reason as in DecodeDate: the time is read in full
      // before a var argument changes.
      rtl::DecodeTime(c.Float(0), h, mi, s, ms);
      c.VarArg(1) = Value::Int(h);
      c.VarArg(2) = Value::Int(mi);
      c.VarArg(3) = Value::Int(s);
      c.VarArg(4) = Value::Int(ms);
    };
    r["formatdatetime"] = [](Call& c) { c.ReturnStr(rtl::FormatDateTime(c.Str(0), c.Float(1))); };
    r["datetostr"] = [](Call& c) { c.ReturnStr(rtl::DateToStr(c.Float(0))); };
    r["timetostr"] = [](Call& c) { c.ReturnStr(rtl::TimeToStr(c.Float(0))); };
    r["datetimetostr"] = [](Call& c) { c.ReturnStr(rtl::DateTimeToStr(c.Float(0))); };
    r["strtodate"] = [](Call& c) { c.ReturnFloat(rtl::StrToDate(c.Str(0))); };
    r["formatfloat"] = [](Call& c) { c.ReturnStr(rtl::FormatFloat(c.Str(0), c.Float(1))); };
    r["varisnull"] = [](Call& c) { c.ReturnBool(c.Arg(0).tag() == Tag::Null); };
    r["varisempty"] = [](Call& c) { c.ReturnBool(c.Arg(0).tag() == Tag::Empty); };
    r["null"] = [](Call& c) { c.Return(Value::Null()); };
    // A default Value is the empty variant, which VarIsEmpty recognizes. It is a different state
    // from Null, and VarIsNull answers False for it.
    r["unassigned"] = [](Call& c) { c.Return(Value()); };
    r["tobject.create"] = [](Call& c) { c.Engine().Fail("EInvalidOperation", "This class cannot be created by scripts"); };
    r["exception.create"] = [](Call& c) {
      Value e = c.Engine().MakeException("Exception", c.Str(0));
      // One constructor serves the descendants of Exception: the object is made as an Exception
      // and then given the class the script named. A negative class index means none was passed.
      if (c.ResultClass() >= 0) e.obj()->cls = c.ResultClass();
      c.Return(std::move(e));
    };
    r["exception.message"] = [](Call& c) {
      const Value& v = c.Arg(0);
      ObjH* o = v.obj();
      // The message lives in ExcData, which just the exceptions owned by the engine have; for
      // another object the property reads as empty.
      c.ReturnStr(o->owned ? static_cast<ExcData*>(o->ptr)->message : std::string());
    };
    r["exception.message="] = [](Call& c) {
      const Value& v = c.Arg(0);
      ObjH* o = v.obj();
      // The trailing "=" of the key marks the property's write routine. It changes the message in
      // place, so a later ExceptionParam on the same exception returns the new text.
      if (o->owned) static_cast<ExcData*>(o->ptr)->message = c.Str(1);
    };
    return r;
  }();
  return m;
}

}  // namespace ps
