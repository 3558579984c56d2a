// Stage 3, programs and their compiled form. In: a Program from the compiler
// (SaveProgram) or the bytes of a stored form (LoadProgram). Out: the bytes,
// or a Program checked before anything runs. Layout: magic "VXPS", format
// version, payload length, payload, FNV-1a 64 checksum of the payload. Nodes are
// written children first, so that every child index is below its parent's.
// The operation table is here: the loader checks every node against its row
// (children, what a and b index, rules) and every other table index.
#include "platform/pascal/Program.h"
#include "platform/pascal/ValueCodec.h"
#include "platform/rtl/ThreadOwn.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <unordered_map>


namespace ps {

// Ids come from one atomic counter shared by the whole process, so programs made on different
// threads at the same time still get different numbers. Counting starts at 1, so a new program
// does not get id 0.
Program::Program() {
  static std::atomic<uint64_t> next{1};
  id = next.fetch_add(1);
}

// Both names are lowered before the comparison, so case is ignored. The scan is linear and the
// first match wins; -1 means no class has that name.
int Program::FindClass(const std::string& name) const {
  std::string low = Lower(name);
  for (size_t i = 0; i < classes.size(); ++i)
    if (Lower(classes[i].name) == low) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// The operation table: one row per operation number, free numbers included.

namespace {

using O = Operand;
constexpr uint8_t N = kAnyKids;
constexpr OpKind E = OpKind::Expr, S = OpKind::Stmt, P = OpKind::Part;
// A row with kVar needs a variable as its first child. kVarNotExt also refuses ExtLoad there,
// since a store to a host-bound variable has an operation of its own, ExtStore.
constexpr uint8_t kVar = kKid0Variable, kVarNotExt = kKid0Variable | kKid0NotExternal, kFold = kFoldable;

// Makes the row of an unused operation number. The null name is the mark of such a row:
// LoadProgram refuses a node whose row has no name.
constexpr OpInfo Free(uint16_t n) { return {static_cast<Op>(n), nullptr, E, 0, 0, O::Unused, O::Unused, kRuleNone}; }

// Rows are found by position, so a new operation must take the place of the Free row with its
// number or go at the end. The counts are limits the loader enforces: If with 2 and 3 is refused
// with one child ("missing operands") and with four ("too many operands"), while N sets no upper
// limit. O::Special passes the general operand check, leaving any limit to the per-operation
// switch in LoadProgram.
constexpr OpInfo kOpTable[] = {
    //  op              name           kind min max  a              b             rules
    {Op::Const,       "Const",       E, 0, 0, O::Unused,      O::Unused,    kFold},
    {Op::GLoad,       "GLoad",       E, 0, 0, O::Global,      O::Unused,    0},
    {Op::LLoad,       "LLoad",       E, 0, 0, O::Local,       O::Unused,    0},
    {Op::RLoad,       "RLoad",       E, 0, 0, O::Local,       O::Unused,    0},
    {Op::ExtLoad,     "ExtLoad",     E, 0, 0, O::External,    O::Unused,    0},
    {Op::Field,       "Field",       E, 1, 1, O::FieldIndex,  O::Unused,    0},
    {Op::Index,       "Index",       E, 2, 2, O::Unused,      O::Unused,    0},
    {Op::StrIndex,    "StrIndex",    E, 2, 2, O::Unused,      O::Unused,    0},
    {Op::Neg,         "Neg",         E, 1, 1, O::Unused,      O::Unused,    kFold},
    {Op::Not,         "Not",         E, 1, 1, O::Unused,      O::Unused,    kFold},
    {Op::BitNot,      "BitNot",      E, 1, 1, O::Unused,      O::Unused,    kFold},
    {Op::IAdd,        "IAdd",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::ISub,        "ISub",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IMul,        "IMul",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IDiv,        "IDiv",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IMod,        "IMod",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IAnd,        "IAnd",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IOr,         "IOr",         E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IXor,        "IXor",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IShl,        "IShl",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::IShr,        "IShr",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::FAdd,        "FAdd",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::FSub,        "FSub",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::FMul,        "FMul",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::FDiv,        "FDiv",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::SConcat,     "SConcat",     E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::LAnd,        "LAnd",        E, 2, 2, O::Unused,      O::Flag,      kFold},
    {Op::LOr,         "LOr",         E, 2, 2, O::Unused,      O::Flag,      kFold},
    {Op::BXor,        "BXor",        E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::ICmp,        "ICmp",        E, 2, 2, O::Cmp,         O::Unused,    kFold},
    {Op::FCmp,        "FCmp",        E, 2, 2, O::Cmp,         O::Unused,    kFold},
    {Op::SCmp,        "SCmp",        E, 2, 2, O::Cmp,         O::Unused,    kFold},
    Free(32),
    {Op::Generic,     "Generic",     E, 2, 2, O::Gen,         O::Unused,    kFold},
    {Op::GenCmp,      "GenCmp",      E, 2, 2, O::Cmp,         O::Unused,    kFold},
    {Op::InSet,       "InSet",       E, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::SetCons,     "SetCons",     E, 0, N, O::Unused,      O::Unused,    kFold},
    {Op::Range,       "Range",       P, 2, 2, O::Unused,      O::Unused,    kFold},
    {Op::ArrCons,     "ArrCons",     E, 0, N, O::Unused,      O::Unused,    kFold},
    {Op::IsOp,        "IsOp",        E, 1, 1, O::Class,       O::Unused,    0},
    {Op::AsOp,        "AsOp",        E, 1, 1, O::Class,       O::Unused,    0},
    {Op::Conv,        "Conv",        E, 1, 1, O::Conv,        O::Unused,    kFold},
    {Op::CallUser,    "CallUser",    E, 0, N, O::Func,        O::Unused,    0},
    {Op::CallHost,    "CallHost",    E, 0, N, O::Import,      O::ClassOrNone, 0},
    {Op::CallBuiltin, "CallBuiltin", E, 0, N, O::Builtin,     O::Special,   0},
    {Op::CallProcVar, "CallProcVar", E, 1, N, O::Unused,      O::Unused,    0},
    {Op::ProcRef,     "ProcRef",     E, 0, 1, O::Func,        O::Unused,    0},
    {Op::RefG,        "RefG",        E, 0, 0, O::Global,      O::Unused,    0},
    {Op::RefL,        "RefL",        E, 0, 0, O::Local,       O::Unused,    0},
    {Op::RefR,        "RefR",        E, 0, 0, O::Local,       O::Unused,    0},
    {Op::RefExt,      "RefExt",      E, 0, 0, O::External,    O::Unused,    0},
    {Op::RefIndex,    "RefIndex",    E, 2, 2, O::Unused,      O::Unused,    0},
    {Op::RefField,    "RefField",    E, 1, 1, O::FieldIndex,  O::Unused,    0},
    Free(53),
    Free(54),
    Free(55),
    {Op::Block,       "Block",       S, 0, N, O::Unused,      O::Unused,    0},
    {Op::Assign,      "Assign",      S, 2, 2, O::Unused,      O::Flag,      kVarNotExt},
    {Op::AppendStr,   "AppendStr",   S, 2, 2, O::Unused,      O::Flag,      kVarNotExt},
    {Op::ExtStore,    "ExtStore",    S, 1, 1, O::External,    O::Flag,      0},
    {Op::PropSet,     "PropSet",     S, 1, N, O::Import,      O::ClassOrNone, 0},
    {Op::StrSetChar,  "StrSetChar",  S, 3, 3, O::Unused,      O::Unused,    kVar},
    {Op::Eval,        "Eval",        S, 1, 1, O::Unused,      O::Unused,    0},
    {Op::If,          "If",          S, 2, 3, O::Unused,      O::Unused,    0},
    {Op::While,       "While",       S, 2, 2, O::Unused,      O::Unused,    0},
    {Op::Repeat,      "Repeat",      S, 2, 2, O::Unused,      O::Unused,    0},
    {Op::For,         "For",         S, 4, 4, O::Flag,        O::Special,   0},
    {Op::Case,        "Case",        S, 1, N, O::Flag,        O::Flag,      0},
    {Op::CaseArm,     "CaseArm",     P, 1, N, O::Unused,      O::Unused,    0},
    {Op::Break,       "Break",       S, 0, 0, O::Unused,      O::Unused,    0},
    {Op::Continue,    "Continue",    S, 0, 0, O::Unused,      O::Unused,    0},
    {Op::Exit,        "Exit",        S, 0, 0, O::Unused,      O::Unused,    0},
    {Op::TryExcept,   "TryExcept",   S, 1, N, O::Unused,      O::Flag,      0},
    {Op::OnArm,       "OnArm",       P, 1, 1, O::ClassOrNone, O::Special,   0},
    {Op::TryFinally,  "TryFinally",  S, 2, 2, O::Unused,      O::Unused,    0},
    {Op::Raise,       "Raise",       S, 0, 1, O::Unused,      O::Unused,    0},
    {Op::Nop,         "Nop",         S, 0, 0, O::Unused,      O::Unused,    0},
};

// It is constexpr so that the assertion below can run it while compiling; a misplaced row then
// stops the build instead of giving a node the rules of another operation.
constexpr bool RowsInOrder() {
  for (size_t i = 0; i < std::size(kOpTable); ++i)
    if (static_cast<size_t>(kOpTable[i].op) != i) return false;
  return true;
}
// A table that is too short would make OpInfoOf answer kNoOp for the last operations, and the
// loader would refuse programs that use them.
static_assert(std::size(kOpTable) == kLastOp + 1u, "one row per operation number");
static_assert(RowsInOrder(), "row i describes operation number i");

// Stands for every number past the end of the table. Its null name makes it look like a free row,
// so callers need only one test for an unknown operation.
constexpr OpInfo kNoOp = {Op::Nop, nullptr, OpKind::Expr, 0, 0, Operand::Unused, Operand::Unused, kRuleNone};

}  // namespace

// Takes a raw number rather than an Op, so the loader can look up what it read before casting it
// to the enumeration. The reference is valid for any argument.
const OpInfo& OpInfoOf(uint32_t op) { return op < std::size(kOpTable) ? kOpTable[op] : kNoOp; }

namespace {

constexpr char kMagic[4] = {'V', 'X', 'P', 'S'};
// Must change whenever the order or width of a stored field changes, or when an operation number
// gets another meaning: the loader accepts exactly this number and would otherwise misread older
// bytes.
constexpr uint16_t kVersion = 2;
// Used twice: as the largest element count Reader::Count accepts, and as the largest number of
// nodes a root's tree may hold when shared nodes are counted each time they are reached.
constexpr size_t kMaxCount = 50'000'000;

// Hashes the bytes from index `from` to the end.
uint64_t Fnv(const std::string& s, size_t from) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = from; i < s.size(); ++i) {
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed, and
    // the same form would get different checksums on different platforms.
    h ^= static_cast<unsigned char>(s[i]);
    h *= 1099511628211ull;
  }
  return h;
}

// Appends values to one growing buffer. Integers are written byte by byte, lowest first, so the
// form does not depend on the byte order of the machine: U32(258) gives the bytes 2, 1, 0, 0. Each
// method has a counterpart in Reader that must stay its exact mirror.
struct Writer {
  std::string out;
  void U8(uint8_t v) { out += static_cast<char>(v); }
  void U32(uint32_t v) { for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF); }
  void I64(int64_t v) { uint64_t u = static_cast<uint64_t>(v); for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // The length goes first, so the text may contain zero bytes and needs no terminator.
  void Str(const std::string& s) { U32(static_cast<uint32_t>(s.size())); out += s; }
  void Val(const Value& v) { codec::WriteValue(*this, v); }  // objects never appear in constants
};

// Reads what Writer wrote, within the range from p to end. A failed read clears ok for good, and
// later reads then give 0 or an empty string without moving p. Callers can therefore read a run of
// fields and test ok once, but loops must test it on each turn. The input is held by reference and
// must outlive the reader.
struct Reader {
  const std::string& in;
  size_t p;
  size_t end;
  bool ok = true;
  // Compares n with the bytes left instead of computing p + n, which could wrap for a huge n. This
  // relies on p never passing end.
  bool Need(size_t n) { if (!ok || end - p < n) { ok = false; return false; } return true; }
  uint8_t U8() { if (!Need(1)) return 0; return static_cast<uint8_t>(in[p++]); }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[p++])) << (8 * i);
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[p++])) << (8 * i);
    return static_cast<int64_t>(v);
  }
  // Every stored element takes at least one byte, so a count above the number of bytes left cannot
  // be true. With 10 bytes left, a count of 11 is refused here, before the caller reserves memory
  // for it.
  size_t Count() {
    uint32_t n = U32();
    if (n > kMaxCount || n > end - p) { ok = false; return 0; }
    return n;
  }
  std::string Str() {
    size_t n = Count();
    if (!Need(n)) return {};
    std::string s = in.substr(p, n);
    p += n;
    return s;
  }
  Value Val() { return codec::ReadValue(*this); }
};

// The smallest number of children a call of each built-in must have; more are accepted. The loader
// tests this before it looks at single arguments, so its look at the second child of Insert is in
// range because Insert needs 3.
size_t BuiltinKids(Bi b) {
  switch (b) {
    case Bi::SetLength: case Bi::Pos: case Bi::Inc: case Bi::Dec: case Bi::Include: case Bi::Exclude: return 2;
    case Bi::Copy: case Bi::Delete: case Bi::Insert: return 3;
    default: return 1;
  }
}

// The operations that name a place a value can be stored in. ExtLoad counts as one here; rows with
// kKid0NotExternal exclude it separately.
bool IsLValueOp(Op op) {
  return op == Op::LLoad || op == Op::GLoad || op == Op::RLoad || op == Op::Field || op == Op::Index || op == Op::ExtLoad;
}

}  // namespace

// Writes the payload first, because the header needs its length and the trailer its checksum. The
// order is nodes, main block, routines, imports, externals, classes, files, globals; LoadProgram
// reads the same order, so a change here needs the same change there and a new kVersion.
std::string SaveProgram(const Program& p) {
  // number nodes children first
  std::vector<const Node*> order;
  // Serves both as the set of nodes already numbered and as the lookup for child indexes. A node
  // shared by several parents is thus written once and referred to by the same number.
  std::unordered_map<const Node*, uint32_t> index;
  std::vector<std::pair<const Node*, size_t>> stack;
  // Numbers a tree in post-order with its own stack, so a deep tree does not use up the call
  // stack. Each entry holds a node and the position of its next child. For a root with leaf
  // children A and B, A gets 0, B gets 1 and the root gets 2.
  auto visit = [&](const Node* root) {
    if (!root || index.count(root)) return;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      auto& [n, k] = stack.back();
      if (k < n->kids.size()) {
        // The child position is advanced before the push, since push_back may move the stack's
        // storage and leave n and k dangling. For the same reason the loop starts over at once and
        // fetches them again.
        const Node* c = n->kids[k++];
        if (c && !index.count(c)) stack.push_back({c, 0});
        continue;
      }
      if (!index.count(n)) {
        index[n] = static_cast<uint32_t>(order.size());
        order.push_back(n);
      }
      stack.pop_back();
    }
  };
  visit(p.main);
  for (auto& f : p.funcs) visit(f.body);
  Writer w;
  w.U32(static_cast<uint32_t>(order.size()));
  for (const Node* n : order) {
    w.U32(static_cast<uint32_t>(n->op));
    w.I32(n->a);
    w.I32(n->b);
    w.U32(n->pos.file);
    w.U32(n->pos.line);
    w.U32(n->pos.col);
    w.Val(n->k);
    w.U32(static_cast<uint32_t>(n->kids.size()));
    // Unlike a root, a child has no code for "none": a null child would make at() throw
    // std::out_of_range.
    for (const Node* c : n->kids) w.U32(index.at(c));
  }
  // A missing root is written as 0xFFFFFFFF, which the loader's node() turns back into a null
  // pointer.
  auto idx = [&](const Node* n) -> uint32_t { return n ? index.at(n) : 0xFFFFFFFFu; };
  w.U32(idx(p.main));
  w.U32(static_cast<uint32_t>(p.funcs.size()));
  for (auto& f : p.funcs) {
    w.Str(f.name);
    w.I32(f.nparams);
    w.U32(static_cast<uint32_t>(f.modes.size()));
    for (auto m : f.modes) w.U8(static_cast<uint8_t>(m));
    w.U32(static_cast<uint32_t>(f.copyArg.size()));
    for (auto c : f.copyArg) w.U8(c);
    w.I32(f.nlocals);
    w.I32(f.resultSlot);
    // Slots and values are parallel lists under a single count, so initValues must have an entry
    // for every slot.
    w.U32(static_cast<uint32_t>(f.initSlots.size()));
    for (size_t i = 0; i < f.initSlots.size(); ++i) {
      w.I32(f.initSlots[i]);
      w.Val(f.initValues[i]);
    }
    w.U32(idx(f.body));
    w.U32(f.pos.file);
    w.U32(f.pos.line);
    w.U32(f.pos.col);
  }
  w.U32(static_cast<uint32_t>(p.imports.size()));
  for (auto& im : p.imports) { w.Str(im.name); w.I32(im.nargs); }
  w.U32(static_cast<uint32_t>(p.externals.size()));
  for (size_t i = 0; i < p.externals.size(); ++i) {
    w.Str(p.externals[i]);
    // externalClass may be shorter than externals; the entries it lacks are written as -1, no
    // class. After loading, both lists have the same length.
    w.I32(i < p.externalClass.size() ? p.externalClass[i] : -1);
  }
  w.U32(static_cast<uint32_t>(p.classes.size()));
  for (auto& c : p.classes) {
    w.Str(c.name);
    w.I32(c.parent);
    w.U8(c.isInterface ? 1 : 0);
    w.U32(static_cast<uint32_t>(c.interfaces.size()));
    for (int i : c.interfaces) w.I32(i);
  }
  w.U32(static_cast<uint32_t>(p.files.size()));
  for (auto& f : p.files) w.Str(f);
  w.I32(p.nglobals);
  w.U32(static_cast<uint32_t>(p.ginitSlots.size()));
  for (size_t i = 0; i < p.ginitSlots.size(); ++i) {
    w.I32(p.ginitSlots[i]);
    w.Val(p.ginitValues[i]);
  }
  // The header takes 10 bytes: 4 of magic, 2 of version, 4 of length. With the 8 bytes of checksum
  // at the end, a form is its payload plus 18 bytes, numbers LoadProgram relies on.
  std::string out(kMagic, 4);
  out += static_cast<char>(kVersion & 0xFF);
  out += static_cast<char>(kVersion >> 8);
  Writer h;
  h.U32(static_cast<uint32_t>(w.out.size()));
  out += h.out;
  out += w.out;
  Writer c;
  c.I64(static_cast<int64_t>(Fnv(w.out, 0)));
  out += c.out;
  return out;
}

// Refuses a form by throwing CompileError with an empty position, so a returned pointer is not
// null. The envelope is checked first, then the payload is read into a Program, and last every
// index and tree is checked, since many limits, such as the number of classes, are known only once
// all tables are read.
std::unique_ptr<Program> LoadProgram(const std::string& bytes) {
  auto fail = [](const std::string& m) -> std::unique_ptr<Program> { throw CompileError{m, Pos{}}; };
  // 18 bytes are the header and checksum around an empty payload. The size test comes first, so
  // the comparison and the header reads below stay inside the string.
  if (bytes.size() < 18 || std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("Invalid compiled script: not a compiled script");
  uint16_t ver = static_cast<uint16_t>(static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8));
  if (ver != kVersion) return fail("Invalid compiled script: format version " + std::to_string(ver) + " is not supported (expected " + std::to_string(kVersion) + ")");
  Reader hr{bytes, 6, bytes.size()};
  uint32_t len = hr.U32();
  // The length must match exactly, so extra bytes at the end are refused like missing ones: a
  // payload of 100 bytes needs a form of 118. Widening len first keeps the sum from wrapping at 32
  // bits where size_t is wider.
  if (static_cast<size_t>(len) + 18 != bytes.size()) return fail("Invalid compiled script: truncated or damaged (length mismatch)");
  std::string payload = bytes.substr(10, len);
  Reader cr{bytes, 10 + static_cast<size_t>(len), bytes.size()};
  uint64_t sum = static_cast<uint64_t>(cr.I64());
  if (sum != Fnv(payload, 0)) return fail("Invalid compiled script: checksum mismatch");

  auto p = std::make_unique<Program>();
  Reader r{payload, 0, payload.size()};
  size_t nn = r.Count();
  std::vector<Node*> nodes;
  nodes.reserve(nn);
  std::vector<std::vector<uint32_t>> kidIdx(nn);
  for (size_t i = 0; i < nn && r.ok; ++i) {
    uint32_t op = r.U32();
    // Must come before the cast to Op below. It refuses numbers past the table and the free
    // numbers inside it.
    if (!OpInfoOf(op).name) return fail("Invalid compiled script: unknown operation");
    Node* n = p->NewNode(static_cast<Op>(op), Pos{});
    n->a = r.I32();
    n->b = r.I32();
    uint32_t file = r.U32();
    // The file index is stored in 32 bits but kept in 16. Without this test 65536 would be cut to
    // 0 and errors would be reported in the main script.
    if (file > 65535) return fail("Invalid compiled script: bad position");
    n->pos.file = static_cast<uint16_t>(file);
    n->pos.line = r.U32();
    n->pos.col = r.U32();
    n->k = r.Val();
    size_t nk = r.Count();
    for (size_t k = 0; k < nk && r.ok; ++k) {
      uint32_t c = r.U32();
      // A child must have been read before its parent. This keeps nodes[c] in range, rules out
      // cycles, and lets the height pass further down work in a single sweep.
      if (c >= i) return fail("Invalid compiled script: node index out of range");
      n->kids.push_back(nodes[c]);
    }
    nodes.push_back(n);
  }
  // Gives null for "none" and the marker pointer -1 for an index that is out of range. The marker
  // must never be dereferenced; the checks of the main block and of each routine body refuse both.
  auto node = [&](uint32_t i) -> Node* { return i == 0xFFFFFFFFu ? nullptr : (i < nodes.size() ? nodes[i] : reinterpret_cast<Node*>(-1)); };
  p->main = node(r.U32());
  size_t nf = r.Count();
  for (size_t i = 0; i < nf && r.ok; ++i) {
    Func f;
    f.name = r.Str();
    f.nparams = r.I32();
    size_t nm = r.Count();
    for (size_t k = 0; k < nm && r.ok; ++k) {
      uint8_t m = r.U8();
      // Tested before the cast, with Out as the highest mode accepted. A mode added after Out
      // would be refused until this limit is moved.
      if (m > static_cast<uint8_t>(PMode::Out)) return fail("Invalid compiled script: bad parameter mode");
      f.modes.push_back(static_cast<PMode>(m));
    }
    size_t nc = r.Count();
    for (size_t k = 0; k < nc && r.ok; ++k) f.copyArg.push_back(r.U8());
    f.nlocals = r.I32();
    f.resultSlot = r.I32();
    size_t ni = r.Count();
    for (size_t k = 0; k < ni && r.ok; ++k) {
      f.initSlots.push_back(r.I32());
      f.initValues.push_back(r.Val());
    }
    f.body = node(r.U32());
    f.pos.file = static_cast<uint16_t>(r.U32());
    f.pos.line = r.U32();
    f.pos.col = r.U32();
    p->funcs.push_back(std::move(f));
  }
  size_t ni = r.Count();
  for (size_t i = 0; i < ni && r.ok; ++i) {
    Import im;
    im.name = r.Str();
    im.nargs = r.I32();
    p->imports.push_back(im);
  }
  size_t ne = r.Count();
  for (size_t i = 0; i < ne && r.ok; ++i) {
    p->externals.push_back(r.Str());
    p->externalClass.push_back(r.I32());
  }
  size_t ncl = r.Count();
  for (size_t i = 0; i < ncl && r.ok; ++i) {
    ClassRt c;
    c.name = r.Str();
    c.parent = r.I32();
    c.isInterface = r.U8() != 0;
    size_t ni = r.Count();
    for (size_t j = 0; j < ni && r.ok; ++j) c.interfaces.push_back(r.I32());
    p->classes.push_back(c);
  }
  size_t nfl = r.Count();
  for (size_t i = 0; i < nfl && r.ok; ++i) p->files.push_back(r.Str());
  p->nglobals = r.I32();
  size_t ng = r.Count();
  for (size_t i = 0; i < ng && r.ok; ++i) {
    p->ginitSlots.push_back(r.I32());
    p->ginitValues.push_back(r.Val());
  }
  // One test covers all the reads above, since a failure keeps ok false and ends the loops. The
  // payload must also be used up to its last byte, so leftover data is refused.
  if (!r.ok || r.p != r.end) return fail("Invalid compiled script: damaged data");

  // --- bounds of every index
  const int nglob = p->nglobals;
  if (nglob < 0 || nglob > 10'000'000) return fail("Invalid compiled script: bad global count");
  for (int s : p->ginitSlots) if (s < 0 || s >= nglob) return fail("Invalid compiled script: global slot out of range");
  for (size_t i = 0; i < p->classes.size(); ++i)
  {
    // A parent must stand earlier in the table, so every chain of parents ends: class 3 may name
    // 0, 1, 2 or -1 for none. Interfaces follow the same rule, without the -1.
    if (p->classes[i].parent < -1 || p->classes[i].parent >= static_cast<int>(i)) return fail("Invalid compiled script: bad class table");
    for (int c : p->classes[i].interfaces)
      if (c < 0 || c >= static_cast<int>(i)) return fail("Invalid compiled script: bad class table");
  }
  for (int c : p->externalClass) if (c < -1 || c >= static_cast<int>(p->classes.size())) return fail("Invalid compiled script: bad external class");
  if (!p->main || p->main == reinterpret_cast<Node*>(-1)) return fail("Invalid compiled script: no main block");
  const int nclasses = static_cast<int>(p->classes.size());
  const int nimports = static_cast<int>(p->imports.size());
  const int nfuncs = static_cast<int>(p->funcs.size());
  const int next = static_cast<int>(p->externals.size());
  const int nfiles = static_cast<int>(p->files.size());
  // File 0 is the main script, so at least one name is needed; each checked node's file index must
  // be below this count.
  if (nfiles == 0) return fail("Invalid compiled script: no source names");

  // validate each root with its frame size; iterative walk with depth tracking
  int nlocals = 0;  // frame size of the routine being checked
  // a field `v` holding what the operation table says it holds
  auto OperandOk = [&](Operand kind, int v, std::string& why) {
    // Tests the half-open range lo <= v < hi and, on failure, leaves the reason in why. An upper
    // limit of 0, as for an empty table, therefore refuses every value.
    auto in = [&](int lo, int hi, const char* what) {
      if (v >= lo && v < hi) return true;
      why = what;
      return false;
    };
    switch (kind) {
      case Operand::Unused: case Operand::Special: return true;
      case Operand::Flag: return in(0, 2, "bad flag");
      case Operand::Global: return in(0, nglob, "global slot out of range");
      // Depends on nlocals, which check() sets to the frame size of the root before it walks the
      // tree.
      case Operand::Local: return in(0, nlocals, "local slot out of range");
      case Operand::External: return in(0, next, "variable index out of range");
      case Operand::Func: return in(0, nfuncs, "routine index out of range");
      case Operand::Import: return in(0, nimports, "import index out of range");
      case Operand::Class: return in(0, nclasses, "class index out of range");
      case Operand::ClassOrNone: return in(-1, nclasses, "class index out of range");
      case Operand::FieldIndex: return in(0, INT32_MAX, "bad field");
      // The limits here and for comparisons, generic operations and conversions are built from the
      // last value accepted of each enumeration. A value added after it is refused by the loader
      // until the limit names the new one.
      case Operand::Builtin: return in(0, static_cast<int>(Bi::Writeln) + 1, "unknown built-in");
      case Operand::Cmp: return in(0, static_cast<int>(CmpOp::Ge) + 1, "bad comparison");
      case Operand::Gen: return in(0, static_cast<int>(GenOp::Shr) + 1, "bad operation");
      case Operand::Conv: return in(0, static_cast<int>(ConvKind::WrapU32) + 1, "bad conversion");
    }
    why = "bad operand";
    return false;
  };
  // A node may be the child of several parents (children come before their
  // parents in the form), so a tree is walked as the graph it is: the depth of a
  // root is its height, computed once for every node, and a node is checked once
  // under the smallest frame it is reached from — a slot that fits a frame fits
  // every larger one, and the roots are checked by growing frame. A form whose
  // nodes share children in a long chain is then checked in a time that grows
  // with its size, not with the number of its paths.
  // The evaluator walks a tree, so a node shared by two parents runs twice: a
  // root's tree may hold no more nodes, counting each as often as it is reached,
  // than a form could hold as distinct nodes (its size is counted up to that
  // bound).
  struct Shape {
    // Levels of nodes, the node itself included, so a leaf has height 1.
    int height;
    size_t size;
  };
  std::unordered_map<const Node*, Shape> shape;
  shape.reserve(nodes.size());
  // Nodes are in the order they were read, children first, so the entry of each child is already
  // final when its parent looks it up.
  for (const Node* n : nodes) {
    Shape sh{0, 1};
    for (const Node* c : n->kids) {
      const Shape& k = shape[c];
      sh.height = std::max(sh.height, k.height);
      // The sum stops at kMaxCount + 1, enough to show it is too large and far from overflow. If
      // each node has the node below it as both children, the sizes are 1, 3, 7 and so on; at
      // height 26 the size would be 67,108,863, which is over the limit although only 26 nodes are
      // stored.
      sh.size = std::min(kMaxCount + 1, sh.size + k.size);
    }
    ++sh.height;
    shape[n] = sh;
  }
  // Shared by all calls of check, so a subtree used by several routines is not walked again for
  // each of them.
  std::unordered_map<const Node*, int> checkedAt;
  auto check = [&](Node* root, int frame, std::string& why) -> bool {
    nlocals = frame;
    if (shape[root].height > kMaxTreeDepth) { why = "nesting too deep"; return false; }
    if (shape[root].size > kMaxCount) { why = "tree too large"; return false; }
    std::vector<Node*> st{root};
    while (!st.empty()) {
      Node* n = st.back();
      st.pop_back();
      // Remembers the smallest frame a node was checked under. A node checked with frame 3 is
      // skipped when reached with frame 5; in the opposite order it is recorded with 3 and checked
      // again, together with its children.
      const auto [seen, fresh] = checkedAt.try_emplace(n, frame);
      if (!fresh) {
        if (seen->second <= frame) continue;
        seen->second = frame;
      }
      const OpInfo& info = OpInfoOf(n->op);
      // Must stay ahead of the rules below, which use kids[0] without testing that it exists.
      if (n->kids.size() < info.minKids) { why = "missing operands"; return false; }
      if (info.maxKids != kAnyKids && n->kids.size() > info.maxKids) { why = "too many operands"; return false; }
      if (n->pos.file >= nfiles) { why = "bad position"; return false; }
      if (!OperandOk(info.a, n->a, why) || !OperandOk(info.b, n->b, why)) return false;
      // Every row with this rule has at least two children, so the first one is there to look at.
      if ((info.rules & kKid0Variable) &&
          (!IsLValueOp(n->kids[0]->op) || ((info.rules & kKid0NotExternal) && n->kids[0]->op == Op::ExtLoad))) {
        why = "bad assignment target";
        return false;
      }
      // the rules of single operations
      const int a = n->a;
      // By now a and b have passed the limits of their row, so the cases can use them as indexes,
      // as CallUser does with the routine table.
      switch (n->op) {
        case Op::CallUser:
          if (static_cast<int>(n->kids.size()) != p->funcs[static_cast<size_t>(a)].nparams) { why = "argument count"; return false; }
          break;
        case Op::CallBuiltin: {
          const Bi bi = static_cast<Bi>(a);
          if (n->kids.size() < BuiltinKids(bi)) { why = "missing operands"; return false; }
          if ((bi == Bi::SetLength || bi == Bi::Delete || bi == Bi::Inc || bi == Bi::Dec || bi == Bi::Include ||
               bi == Bi::Exclude) &&
              !IsLValueOp(n->kids[0]->op)) { why = "variable expected"; return false; }
          // Insert changes its second argument, not its first, so it is tested apart from the
          // other built-ins that change a variable.
          if (bi == Bi::Insert && !IsLValueOp(n->kids[1]->op)) { why = "variable expected"; return false; }
          // Inc/Dec: b = 0 integer, 1 char, 2 boolean, 2 + width for a narrow integer
          if ((bi == Bi::Inc || bi == Bi::Dec) && (n->b < 0 || n->b > 2 + static_cast<int>(IntWidth::U32))) {
            why = "bad operand kind";
            return false;
          }
          break;
        }
        case Op::OnArm:
          // -1 means that the handler has no variable. Otherwise the constant of the node tells
          // where the slot is: the integer 1 means a global, anything else the current frame. The
          // main block has a frame of 0, so a handler variable there must be a global.
          if (n->b < -1) { why = "slot out of range"; return false; }
          if (n->b >= 0) {
            bool global = n->k.tag() == Tag::Int && n->k.i() == 1;
            if (n->b >= (global ? nglob : nlocals)) { why = "slot out of range"; return false; }
          }
          break;
        case Op::For: {
          // the VM keeps the loop variable's address for the whole loop: only plain variables
          Op v = n->kids[0]->op;
          if (v != Op::LLoad && v != Op::GLoad && v != Op::RLoad) { why = "bad loop variable"; return false; }
          if (n->b < 0 || n->b > 2) { why = "bad operand kind"; return false; }
          break;
        }
        case Op::Case: {
          // The flag a decides the type of all labels: with 1 each must be a string constant, with
          // 0 none may be.
          const bool stringLabels = n->a == 1;
          auto okLabel = [stringLabels](const Node* x) {
            return x->op == Op::Const && (stringLabels == (x->k.tag() == Tag::Str));
          };
          for (size_t i = 1; i < n->kids.size(); ++i) {
            Node* arm = n->kids[i];
            // With b set, the last child is the else branch and not an arm. Of four children, the
            // first is the selector; with b = 1 children 1 and 2 must be arms, and with b = 0
            // child 3 must be one too.
            if (i + 1 == n->kids.size() && n->b) break;
            if (arm->op != Op::CaseArm || arm->kids.empty()) { why = "bad case arm"; return false; }
            // The last child of an arm is its body, so only those before it are tested as labels.
            for (size_t j = 0; j + 1 < arm->kids.size(); ++j) {
              const Node* l = arm->kids[j];
              // a range label needs both bounds before they are looked at
              const bool ok = l->op == Op::Range ? l->kids.size() >= 2 && okLabel(l->kids[0]) && okLabel(l->kids[1])
                                                 : okLabel(l);
              if (!ok) { why = "bad case label"; return false; }
            }
          }
          break;
        }
        case Op::TryExcept:
          for (size_t i = 1; i < n->kids.size(); ++i) {
            // As in Case, a set b marks the last child as the else part, which may be any node;
            // the others after the protected block must be OnArm.
            if (i + 1 == n->kids.size() && n->b) break;
            if (n->kids[i]->op != Op::OnArm) { why = "bad handler"; return false; }
          }
          break;
        default: break;
      }
      // Pushed only once the node itself has passed, so parents are reported before their
      // children.
      for (Node* c : n->kids) st.push_back(c);
    }
    return true;
  };
  std::string why;
  // The main block is checked with a frame of 0, so an operand that names a local slot is refused
  // there.
  if (!check(p->main, 0, why)) return fail("Invalid compiled script: " + why);
  std::vector<const Func*> byFrame;
  for (auto& f : p->funcs) {
    if (!f.body || f.body == reinterpret_cast<Node*>(-1)) return fail("Invalid compiled script: routine without body");
    // Parameters are part of the frame, so it can't be smaller than their number: 3 parameters
    // with 2 locals is refused.
    if (f.nparams < 0 || f.nlocals < f.nparams || f.nlocals > 100000) return fail("Invalid compiled script: bad frame size");
    if (static_cast<int>(f.modes.size()) != f.nparams) return fail("Invalid compiled script: bad parameters");
    // -1 stands for a routine with no result slot.
    if (f.resultSlot < -1 || f.resultSlot >= f.nlocals) return fail("Invalid compiled script: bad result slot");
    for (int s : f.initSlots) if (s < 0 || s >= f.nlocals) return fail("Invalid compiled script: local slot out of range");
    if (f.copyArg.size() != static_cast<size_t>(f.nparams)) return fail("Invalid compiled script: bad parameters");
    byFrame.push_back(&f);
  }
  // Sorting by frame size gives the growing order that lets checkedAt skip shared nodes. Being
  // stable, it keeps routines of equal frame in table order, so which error is reported first does
  // not vary. The pointers lead into p->funcs, which must not grow from here on.
  std::stable_sort(byFrame.begin(), byFrame.end(), [](const Func* a, const Func* b) { return a->nlocals < b->nlocals; });
  for (const Func* f : byFrame)
    if (!check(f->body, f->nlocals, why)) return fail("Invalid compiled script: " + why + " in " + f->name);
  return p;
}

// Finds a node deeper than maxDepth, with the root at depth 1, or gives null when there is none or
// the root is null. With maxDepth 2, a child of the root passes and a grandchild is returned. The
// walk uses a list instead of recursion, so it can measure trees too deep to recurse into.
const Node* NodeBeyondDepth(const Node* root, int maxDepth) {
  // The list belongs to the thread and keeps its capacity between calls. It must be cleared first
  // and can't serve two walks at once on the same thread.
  auto& st = rtl::ThreadOwn<std::vector<std::pair<const Node*, int>>, struct DepthWalkTag>();  // reused: one walk per routine
  st.clear();
  st.push_back({root, 1});
  while (!st.empty()) {
    // Copies the entry, because pop_back destroys the original on the next line.
    auto [n, depth] = st.back();
    st.pop_back();
    if (!n) continue;
    if (depth > maxDepth) {
      st.clear();
      return n;
    }
    // A leaf that is within the limit can't lead any deeper, so it is not pushed. One that is
    // itself too deep must be: with maxDepth 2, a leaf at depth 3 is pushed and then returned.
    for (const Node* c : n->kids)
      if (c && (!c->kids.empty() || depth + 1 > maxDepth)) st.push_back({c, depth + 1});
  }
  return nullptr;
}

}  // namespace ps
