// TPSScript: the engine component hosts use: compile (plugins' compile-time
// imports, then the script), bind (run-time imports), load compiled forms,
// run under the run limits, and bind pointer-bound variables.
#include "platform/pascal/PSScript.h"

#include <filesystem>
#include <mutex>

#include "platform/rtl/LruTable.h"

namespace ps {

// An include a compile read: how it was named and the file it came from.
struct TPSIncludeStamp {
  std::string origin, fileName, path;
  int64_t size = -1;
  int64_t mtime = 0;
  bool set = false;
};

namespace {

// Size and modification time of aPath; false when it cannot be read.
bool StampFile(const std::string& aPath, int64_t& aSize, int64_t& aTime) {
  std::error_code ec;
  const std::filesystem::path p(aPath);
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return false;
  const auto time = std::filesystem::last_write_time(p, ec);
  if (ec) return false;
  aSize = static_cast<int64_t>(size);
  aTime = static_cast<int64_t>(time.time_since_epoch().count());
  return true;
}

// The instances of one cached program not in use. A program's constants are
// reference-counted values whose counts are not atomic, so an instance serves
// one engine at a time: an engine takes one from here and gives it back when
// it lets the program go (the deleter of the shared_ptr it holds); with none
// free, the script is compiled again and that instance joins the pool.
struct ProgramPool {
  std::mutex mu;
  std::vector<std::unique_ptr<Program>> free;
  bool retired = false;  // the entry left the cache: instances given back are freed
  static constexpr size_t kMaxFree = 16;

  void Retire() {
    std::vector<std::unique_ptr<Program>> gone;
    {
      std::lock_guard<std::mutex> lock(mu);
      retired = true;
      gone.swap(free);
    }
  }
  std::unique_ptr<Program> Take() {
    std::lock_guard<std::mutex> lock(mu);
    if (retired || free.empty()) return nullptr;
    std::unique_ptr<Program> p = std::move(free.back());
    free.pop_back();
    return p;
  }
};

// A program in use, handed back to its pool when the engine lets it go.
std::shared_ptr<const Program> Lend(std::unique_ptr<Program> aProg, std::shared_ptr<ProgramPool> aPool) {
  return std::shared_ptr<const Program>(aProg.release(), [pool = std::move(aPool)](const Program* p) {
    std::unique_ptr<Program> own(const_cast<Program*>(p));
    std::lock_guard<std::mutex> lock(pool->mu);
    if (!pool->retired && pool->free.size() < ProgramPool::kMaxFree) pool->free.push_back(std::move(own));
  });
}

bool SameStamps(const std::vector<TPSIncludeStamp>& a, const std::vector<TPSIncludeStamp>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].mtime != b[i].mtime) return false;
  return true;
}

struct CachedProgram {
  std::shared_ptr<const Unit> unit;  // keeps the unit (part of the key by address) alive
  std::shared_ptr<ProgramPool> pool;
  std::vector<CompilerMessage> msgs;  // warnings and hints of the compile
  std::vector<TPSIncludeStamp> includes;
};

struct ProgramCache {
  ProgramCache() {
    // a program still lent out is not handed back to the pool of an entry that left
    entries.OnEvict = [](CachedProgram& e) { e.pool->Retire(); };
  }
  std::mutex mu;
  rtl::TLruTable<CachedProgram> entries{64};
  uint64_t hits = 0, misses = 0;
};

ProgramCache& TheCache() {
  static ProgramCache* cache = new ProgramCache;  // never freed: engines may compile during exit
  return *cache;
}

}  // namespace

void TPSProgramCache::Clear() {
  {
    ProgramCache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.mu);
    c.entries.Clear();
  }
  Runtime::ClearProcessTables();  // what the runtimes keep of the programs (bind plans) and spare stacks
}

size_t TPSProgramCache::Count() {
  ProgramCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.entries.Count();
}

size_t TPSProgramCache::Capacity() {
  ProgramCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.entries.Capacity();
}

void TPSProgramCache::SetCapacity(size_t aEntries) {
  ProgramCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  c.entries.SetCapacity(aEntries);
}

uint64_t TPSProgramCache::Hits() {
  ProgramCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.hits;
}

uint64_t TPSProgramCache::Misses() {
  ProgramCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.misses;
}

void TPSPascalCompiler::AddDeclarations(const std::string& text, const std::string& label) {
  if (texts_) texts_->push_back({label, text});
}

TPSScript::TPSScript() : rt_(std::make_unique<Runtime>()) {}
TPSScript::~TPSScript() = default;

bool TPSScript::AddRegisteredPTRVariable(const std::string& name, const std::string& typeName) {
  if (!inCompile_) return false;
  LocalDecl d;
  d.kind = LocalDecl::PtrVar;
  d.name = name;
  d.text = typeName;
  locals_.push_back(d);
  return true;
}

bool TPSScript::AddMethod(const std::string& declaration, HostFn fn) {
  std::string name = RoutineName(declaration);
  if (name.empty()) return false;
  if (inCompile_) {
    LocalDecl d;
    d.kind = LocalDecl::Method;
    d.name = name;
    d.text = declaration;
    locals_.push_back(d);
    methods_.push_back({name, std::move(fn)});
  } else {
    // outside a compile: a binding for compiled forms loaded later (and for every
    // compile, whose own declarations come from OnCompile)
    hostMethods_.push_back({name, std::move(fn)});
  }
  return true;
}

void TPSScript::SetIncludeSource(const std::string& aPath) {
  if (!pendingInclude_) return;
  pendingInclude_->path = aPath;
  pendingInclude_->set = StampFile(aPath, pendingInclude_->size, pendingInclude_->mtime);
}

std::string TPSScript::CacheKey(const std::shared_ptr<const Unit>& unit) const {
  std::string key;
  key.reserve(script_.size() + MainFileName.size() + 256);
  auto field = [&key](const std::string& t) {
    key += std::to_string(t.size());
    key += ':';
    key += t;
  };
  field(std::to_string(reinterpret_cast<uintptr_t>(unit.get())));
  field(std::to_string(CompilerOptions) + (UsePreProcessor ? "p" : "-"));
  field(MainFileName);
  field(ProgramCacheScope);
  for (const std::string& d : Defines) field(d);
  key += '|';
  for (const LocalDecl& d : locals_) {
    field(d.kind == LocalDecl::PtrVar ? "v" : "m");
    field(d.name);
    field(d.text);
  }
  key += '|';
  field(script_);
  return key;
}

std::vector<std::pair<std::string, std::string>> TPSScript::PluginDeclarations() {
  std::vector<std::pair<std::string, std::string>> texts;
  TPSPascalCompiler comp(&texts);
  for (int i = 0; i < plugins_.Count(); ++i)
    if (TPSPlugin* p = plugins_.Items(i)->Plugin) p->CompileImport1(comp);
  return texts;
}

bool TPSScript::Compile() {
  lastCached_ = false;
  msgs_.clear();
  locals_.clear();
  methods_.clear();
  prog_.reset();
  err_ = RunError{};
  std::vector<std::pair<std::string, std::string>> texts;
  TPSPascalCompiler comp;
  comp.texts_ = &texts;
  try {
    for (int i = 0; i < plugins_.Count(); ++i)
      if (TPSPlugin* p = plugins_.Items(i)->Plugin) p->CompileImport1(comp);
    inCompile_ = true;
    if (OnCompile) OnCompile(*this);
    inCompile_ = false;
  } catch (const std::exception& e) {
    // a failing import or compile event is reported like a compile error
    inCompile_ = false;
    CompilerMessage m;
    m.text = e.what();
    m.file = MainFileName;
    msgs_.push_back(m);
    return false;
  }
  std::shared_ptr<const Unit> unit;
  try {
    unit = ImportUnit(texts);
  } catch (const CompileError& e) {
    CompilerMessage m;
    m.text = e.msg;
    m.row = e.pos.line;
    m.col = e.pos.col;
    msgs_.push_back(m);
    return false;
  }
  ProgramCache& cache = TheCache();
  bool cacheable = UseProgramCache;
  std::string key;
  std::shared_ptr<ProgramPool> pool;  // of the entry this compile reuses or joins
  std::vector<TPSIncludeStamp> known;  // that entry's includes
  if (cacheable) {
    key = CacheKey(unit);
    std::vector<CompilerMessage> foundMsgs;
    {
      std::lock_guard<std::mutex> lock(cache.mu);
      if (const CachedProgram* entry = cache.entries.Touch(key)) {
        pool = entry->pool;
        foundMsgs = entry->msgs;
        known = entry->includes;
      }
    }
    bool fresh = pool != nullptr;
    for (size_t i = 0; fresh && i < known.size(); ++i) {
      int64_t size = -1, time = 0;
      fresh = StampFile(known[i].path, size, time) && size == known[i].size && time == known[i].mtime;
    }
    if (!fresh) pool.reset();
    if (std::unique_ptr<Program> reuse = pool ? pool->Take() : nullptr) {
      {
        std::lock_guard<std::mutex> lock(cache.mu);
        ++cache.hits;
      }
      msgs_ = std::move(foundMsgs);
      if (!Bind(Lend(std::move(reuse), pool))) {
        CompilerMessage m;
        m.text = err_.message;
        m.file = MainFileName;
        msgs_.push_back(m);
        return false;
      }
      lastCached_ = true;
      return true;
    }
  }
  std::vector<TPSIncludeStamp> includes;
  CompileOptions opt;
  opt.booleanShortCircuit = (CompilerOptions & icBooleanShortCircuit) != 0;
  opt.preprocess = UsePreProcessor;
  opt.mainFileName = MainFileName;
  opt.defines = Defines;
  opt.needFile = [this, &cacheable, &includes](const std::string& origin, const std::string& file, std::string& text) {
    TPSIncludeStamp stamp;
    stamp.origin = origin;
    stamp.fileName = file;
    pendingInclude_ = &stamp;
    bool ok = false;
    try {
      ok = OnNeedFile && OnNeedFile(*this, origin, file, text);
    } catch (...) {
      pendingInclude_ = nullptr;
      throw;
    }
    pendingInclude_ = nullptr;
    // an include whose file is unknown cannot be checked later: no caching
    if (!stamp.set) cacheable = false;
    if (cacheable) includes.push_back(std::move(stamp));
    return ok;
  };
  std::unique_ptr<Program> prog = ps::Compile(script_, unit, locals_, opt, msgs_);
  if (!prog) return false;
  std::shared_ptr<const Program> sp;
  if (cacheable) {
    // This instance joins the pool of the entry when the entry read the same
    // files; otherwise it starts a new entry in place of the old one.
    std::lock_guard<std::mutex> lock(cache.mu);
    ++cache.misses;
    CachedProgram* entry = cache.entries.Find(key);
    if (!entry || !SameStamps(entry->includes, includes)) {
      CachedProgram fresh;
      fresh.unit = unit;
      fresh.pool = std::make_shared<ProgramPool>();
      fresh.msgs = msgs_;
      fresh.includes = std::move(includes);
      entry = cache.entries.Put(key, std::move(fresh));
    }
    if (entry) sp = Lend(std::move(prog), entry->pool);
  }
  if (!sp) sp = std::shared_ptr<const Program>(std::move(prog));
  if (!Bind(sp)) {
    CompilerMessage m;
    m.text = err_.message;
    m.file = MainFileName;
    msgs_.push_back(m);
    return false;
  }
  return true;
}

bool TPSScript::Bind(std::shared_ptr<const Program> prog) {
  rt_ = std::make_unique<Runtime>();
  rt_->ReserveRegistrations(registrations_);
  rt_->Expect(prog);  // the plugins' registrations of names this program does not import are dropped
  TPSExec ex;
  ex.rt_ = rt_.get();
  std::string error;
  try {
    for (int i = 0; i < plugins_.Count(); ++i)
      if (TPSPlugin* p = plugins_.Items(i)->Plugin) p->ExecImport1(ex);
  } catch (const std::exception& e) {
    error = e.what();
  }
  for (auto& [name, fn] : hostMethods_) rt_->Register(name, fn);
  for (auto& [name, fn] : methods_) rt_->Register(name, fn);
  registrations_ = rt_->RegistrationCount();
  if (!error.empty() || !rt_->Load(prog, error)) {
    err_ = RunError{};
    err_.message = error;
    prog_.reset();
    return false;
  }
  prog_ = std::move(prog);
  return true;
}

bool TPSScript::GetCompiled(std::string& out) const {
  if (!prog_) return false;
  out = SaveProgram(*prog_);
  return true;
}

bool TPSScript::SetCompiled(const std::string& bytes) {
  err_ = RunError{};
  prog_.reset();
  std::unique_ptr<Program> p;
  try {
    p = LoadProgram(bytes);
  } catch (const CompileError& e) {
    err_.message = e.msg;
    return false;
  }
  std::shared_ptr<const Program> sp(std::move(p));
  return Bind(sp);
}

bool TPSScript::Execute() {
  err_ = RunError{};
  if (!prog_) {
    err_.message = "No script compiled";
    err_.className = "Exception";
    return false;
  }
  if (OnExecute) {
    try {
      OnExecute(*this);
    } catch (const std::exception& e) {
      err_.message = e.what();
      return false;
    }
  }
  std::shared_ptr<TRunControl> control = CurrentRunControl();
  return rt_->Run(err_, control ? std::move(control) : control_);
}

bool TPSScript::SetPointerToData(const std::string& name, ExtBinding accessors) {
  return rt_->BindExternal(name, std::move(accessors));
}

bool TPSScript::SetPointerToData(const std::string& name, std::string* storage) {
  Runtime* rt = rt_.get();
  return SetPointerToData(name, ExtBinding{[storage] { return Value::Str(*storage); },
                                           [storage, rt](const Value& v) {
                                             *storage = v.tag() == Tag::Str ? v.str()->s : ToStr(*rt, v);
                                           }});
}

bool TPSScript::SetPointerToData(const std::string& name, THostString* storage) {
  ExtBinding b;
  b.slot = &storage->Cell();
  return SetPointerToData(name, std::move(b));
}

rtl::TObject* HostObjectOf(Runtime& rt, const Value& v) {
  if (v.tag() == Tag::Nil || v.tag() == Tag::Empty) return nullptr;
  if (v.tag() != Tag::Obj || !v.obj() || !v.obj()->tobject || !v.obj()->ptr) rt.Fail("EInvalidCast", "Invalid class typecast");
  if (!v.obj()->isAlive()) rt.Fail("EAccessViolation", "Access violation: object already freed");
  return static_cast<rtl::TObject*>(v.obj()->ptr);
}

bool TPSScript::SetPointerToData(const std::string& name, int64_t* storage) {
  Runtime* rt = rt_.get();
  return SetPointerToData(name, ExtBinding{[storage] { return Value::Int(*storage); },
                                           [storage, rt](const Value& v) { *storage = ToInt(*rt, v); }});
}

bool TPSScript::SetPointerToData(const std::string& name, double* storage) {
  Runtime* rt = rt_.get();
  return SetPointerToData(name, ExtBinding{[storage] { return Value::Float(*storage); },
                                           [storage, rt](const Value& v) { *storage = ToFloat(*rt, v); }});
}

bool TPSScript::SetPointerToData(const std::string& name, bool* storage) {
  Runtime* rt = rt_.get();
  return SetPointerToData(name, ExtBinding{[storage] { return Value::Bool(*storage); },
                                           [storage, rt](const Value& v) { *storage = ToBool(*rt, v); }});
}

}  // namespace ps
