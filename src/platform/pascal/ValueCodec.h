// ValueCodec: how a constant Value is written into the engine's stored forms
// (the compiled form of a program and the images of declaration units), and
// read back. Little-endian: u8 tag, then the payload of the tag — i64 for the
// immediates (a Float as its bit pattern), a string, an array's i64 low bound,
// u8 value-type flag, u32 count and elements, or a set's 256 bits in 32 bytes.
// The writer and reader are the caller's: a writer offers U8, U32, I64, Str;
// a reader offers U8, I64, Count, Str and an `ok` flag it clears on damage.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/pascal/Value.h"

namespace ps::codec {

// Writes `v`; false for a value no stored form carries (objects, procedure
// values, references), of which only the tag was written.
template <class W>
bool WriteValue(W& w, const Value& v) {
  w.U8(static_cast<uint8_t>(v.tag()));
  switch (v.tag()) {
    case Tag::Empty: case Tag::Null: case Tag::Nil: return true;
    case Tag::Int: case Tag::Cur: case Tag::Bool: case Tag::Char: w.I64(v.i()); return true;
    case Tag::Float: {
      int64_t b;
      const double d = v.d();
      std::memcpy(&b, &d, 8);
      w.I64(b);
      return true;
    }
    case Tag::Str: w.Str(v.str()->s); return true;
    case Tag::Arr: {
      w.I64(v.arr()->lo);
      w.U8(v.arr()->valueType ? 1 : 0);
      w.U32(static_cast<uint32_t>(v.arr()->v.size()));
      bool all = true;
      for (const Value& e : v.arr()->v) all = WriteValue(w, e) && all;
      return all;
    }
    case Tag::Set:
      for (size_t i = 0; i < 256; i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; ++k)
          if (v.set()->bits.test(i + k)) b |= static_cast<uint8_t>(1u << k);
        w.U8(b);
      }
      return true;
    default: return false;
  }
}

// Reads a value written by WriteValue; a damaged one (unknown tag, a character
// beyond Unicode, nesting deeper than 64, a short input) clears `r.ok`.
template <class R>
Value ReadValue(R& r, int depth = 0) {
  if (depth > 64) {
    r.ok = false;
    return Value();
  }
  const Tag t = static_cast<Tag>(r.U8());
  switch (t) {
    case Tag::Empty: return Value();
    case Tag::Null: return Value::Null();
    case Tag::Nil: return Value::NilV();
    case Tag::Int: return Value::Int(r.I64());
    case Tag::Cur: return Value::Cur(r.I64());
    case Tag::Bool: return Value::Bool(r.I64() != 0);
    case Tag::Char: {
      const int64_t c = r.I64();
      if (c < 0 || c > 0x10FFFF) {
        r.ok = false;
        return Value();
      }
      return Value::Char(static_cast<uint32_t>(c));
    }
    case Tag::Float: {
      const int64_t b = r.I64();
      double d;
      std::memcpy(&d, &b, 8);
      return Value::Float(d);
    }
    case Tag::Str: return Value::Str(r.Str());
    case Tag::Arr: {
      auto* h = new ArrH();
      Value v = Value::FromHeap(Tag::Arr, h);
      h->lo = r.I64();
      h->valueType = r.U8() != 0;
      const size_t n = r.Count();
      for (size_t i = 0; i < n && r.ok; ++i) h->v.push_back(ReadValue(r, depth + 1));
      return v;
    }
    case Tag::Set: {
      auto* h = new SetH();
      Value v = Value::FromHeap(Tag::Set, h);
      for (size_t i = 0; i < 256; i += 8) {
        const uint8_t b = r.U8();
        for (size_t k = 0; k < 8; ++k)
          if (b & (1u << k)) h->bits.set(i + k);
      }
      return v;
    }
    default: r.ok = false; return Value();
  }
}

}  // namespace ps::codec
