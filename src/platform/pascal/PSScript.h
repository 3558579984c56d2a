// TPSScript: the script component. Holds the script text, compiles it with the
// declarations of its plugins, runs it, and loads and produces compiled forms.
//
// Typical use:
//   ps::TPSScript s;
//   s.Plugins().Add()->Plugin = &myPlugin;         // compile-time + run-time imports
//   s.OnCompile = [&](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
//   s.OnExecute = [&](ps::TPSScript& e) { e.SetPointerToData("Output", &out); };
//   s.SetScript(text);
//   if (!s.Compile()) ... s.CompilerMessageToString(i) ...
//   if (!s.Execute()) ... s.ExecErrorToString(), s.ExecErrorRow() ...
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/pascal/Compiler.h"
#include "platform/pascal/Convert.h"
#include "platform/pascal/Runtime.h"

namespace ps {

class TPSScript;
struct TPSIncludeStamp;

// What a plugin's compile-time import may declare.
class TPSPascalCompiler {
 public:
  TPSPascalCompiler() = default;
  // Collects the texts plugins declare into aTexts (to list every declared binding).
  explicit TPSPascalCompiler(std::vector<std::pair<std::string, std::string>>* aTexts) : texts_(aTexts) {}
  // Declares Pascal declaration text: `type`/`const` sections (classes with methods,
  // properties, constructors; enumerations, sets, records, procedural types, interfaces)
  // and routine headers ("function Foo(a: Integer): string;"). Parsed once per process
  // for a given sequence of texts. `label` names the text in error messages.
  void AddDeclarations(const std::string& text, const std::string& label = "import");
  // Declares one host routine by its declaration text (bound at run time by its name).
  void AddFunction(const std::string& declaration) { AddDeclarations(declaration, RoutineName(declaration)); }

 private:
  friend class TPSScript;
  std::vector<std::pair<std::string, std::string>>* texts_ = nullptr;
};

// What a plugin's run-time import may bind.
class TPSExec {
 public:
  // Binds a host routine: "Name" for functions, "Class.Member" for methods and
  // constructors, "Class.Prop" for a property getter and "Class.Prop=" for its setter.
  // While an engine binds a program, a name the program does not import is
  // dropped before a routine object is made of `fn` (Runtime::Wants).
  template <class F>
  void RegisterFunction(std::string_view name, F&& fn) { Add(name, {}, std::forward<F>(fn)); }
  template <class F>
  void RegisterMethod(std::string_view name, F&& fn) { Add(name, {}, std::forward<F>(fn)); }
  // Binds both accessors of a property (an empty or null accessor binds nothing).
  template <class G, class S = std::nullptr_t>
  void RegisterProperty(std::string_view classDotProp, G&& get, S&& set = nullptr) {
    Add(classDotProp, {}, std::forward<G>(get));
    Add(classDotProp, "=", std::forward<S>(set));
  }
  Runtime& Engine() { return *rt_; }

 private:
  friend class TPSScript;
  template <class F>
  void Add(std::string_view name, std::string_view suffix, F&& fn) {
    using T = std::decay_t<F>;
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return;
    } else {
      if constexpr (std::is_same_v<T, HostFn> || std::is_pointer_v<std::remove_reference_t<F>>) {
        if (!fn) return;
      }
      if (!rt_->Wants(name, suffix)) return;
      std::string full(name);
      full.append(suffix);
      rt_->Register(std::move(full), HostFn(std::forward<F>(fn)));
    }
  }
  Runtime* rt_ = nullptr;
};

// An import plugin: declares to the compiler and binds in the runtime.
class TPSPlugin {
 public:
  virtual ~TPSPlugin() = default;
  // Compile-time import: declarations.
  virtual void CompileImport1(TPSPascalCompiler& compiler) {}
  // Run-time import: bindings of what CompileImport1 declared.
  virtual void ExecImport1(TPSExec& exec) {}
};

// An entry of the plugins collection; does not own its plugin.
class TPSPluginItem {
 public:
  virtual ~TPSPluginItem() = default;
  TPSPlugin* Plugin = nullptr;
};

class TPSPlugins {
 public:
  // Appends a new entry and returns it.
  TPSPluginItem* Add() {
    items_.push_back(std::make_unique<TPSPluginItem>());
    return items_.back().get();
  }
  int Count() const { return static_cast<int>(items_.size()); }
  TPSPluginItem* Items(int i) const { return items_[static_cast<size_t>(i)].get(); }

 private:
  std::vector<std::unique_ptr<TPSPluginItem>> items_;
};

// The process's cache of compiled programs. A compile of a TPSScript whose
// UseProgramCache is on keeps its program here, keyed by the script text, its
// file name, the declarations of the plugins and of the compile event, the
// options and defines; it records the file, size and modification time of
// every include the compile read (TPSScript::SetIncludeSource). The next
// compile with the same key reuses the program when every include still has
// the same file, size and time, and compiles again otherwise. A program is
// immutable once compiled, so engines on many threads share it. At most
// Capacity() programs are kept (64 by default), the least recently used
// leaving first; Clear() empties it.
class TPSProgramCache {
 public:
  static void Clear();
  static size_t Count();
  static size_t Capacity();
  // 0 keeps nothing (every compile compiles); lowering it drops the oldest.
  static void SetCapacity(size_t aEntries);
  // Compiles answered from the cache, and cached compiles that had to compile.
  static uint64_t Hits();
  static uint64_t Misses();
};

// The platform object a script value refers to, for a host storing an object
// variable: nullptr for nil; EInvalidCast for what is not a platform object
// (engine-owned objects such as exceptions, other values) and EAccessViolation
// for a freed one, both raised as script errors.
rtl::TObject* HostObjectOf(Runtime& rt, const Value& v);

// Compiler options.
enum TPSCompOption { icAllowNoBegin = 1, icAllowUnit = 2, icAllowNoEnd = 4, icBooleanShortCircuit = 8 };

class TPSScript {
 public:
  TPSScript();
  ~TPSScript();
  TPSScript(const TPSScript&) = delete;
  TPSScript& operator=(const TPSScript&) = delete;

  // The script source.
  void SetScript(std::string text) { script_ = std::move(text); }
  const std::string& Script() const { return script_; }
  // Name reported for the main script in messages (empty by default).
  std::string MainFileName;

  // Compiles the script; true on success. Messages are kept until the next compile.
  bool Compile();
  int CompilerMessageCount() const { return static_cast<int>(msgs_.size()); }
  const CompilerMessage& CompilerMessages(int i) const { return msgs_[static_cast<size_t>(i)]; }
  // One-line text of message i: "[Error] file(row:col): text".
  std::string CompilerMessageToString(int i) const { return msgs_[static_cast<size_t>(i)].MessageToString(); }
  // The compiled form of the last successful compile (empty if none).
  bool GetCompiled(std::string& out) const;
  // Loads a compiled form (runs the run-time imports first); false with
  // ExecErrorToString() describing the refusal.
  bool SetCompiled(const std::string& bytes);

  // Runs the compiled script; false on a run-time error (see the ExecError* accessors).
  // The run is governed by the thread's ScopedRunControl if there is one, else by
  // this engine's own Control().
  bool Execute();
  // This engine's limits and cancel request (RunLimits: 120 s, 256 MiB of one
  // string, 16 Mi elements of one array). Cancel() may be called from any thread;
  // the request holds until Control().Reset().
  TRunControl& Control() { return *control_; }
  void Cancel() noexcept { control_->Cancel(); }
  std::string ExecErrorToString() const { return err_.message; }
  std::string ExecErrorClassName() const { return err_.className; }
  std::string ExecErrorFileName() const { return err_.file; }
  int ExecErrorRow() const { return static_cast<int>(err_.row); }
  int ExecErrorCol() const { return static_cast<int>(err_.col); }

  TPSPlugins& Plugins() { return plugins_; }
  // The declaration texts of the plugins' compile-time imports, in the order a
  // compile reads them (label, text): what a unit image is made from.
  std::vector<std::pair<std::string, std::string>> PluginDeclarations();

  // Events: before the script is compiled (declare variables and methods), before
  // each run (bind variables), and when the preprocessor needs an include file.
  std::function<void(TPSScript&)> OnCompile;
  std::function<void(TPSScript&)> OnExecute;
  std::function<bool(TPSScript&, const std::string& origin, const std::string& fileName, std::string& text)> OnNeedFile;

  // Compiles through the process's program cache (TPSProgramCache). A compile
  // is kept only when every include it read named its file through
  // SetIncludeSource.
  bool UseProgramCache = false;
  // Part of the cache key: what else decides which files the includes are
  // (the converter sets its script folder, from which OnNeedFile reads them),
  // so that equal scripts of two packs never share a program.
  std::string ProgramCacheScope;
  // Whether the last successful Compile reused a cached program.
  bool LastCompileCached() const { return lastCached_; }
  // During OnNeedFile: the include being read comes from the file aPath; its
  // size and modification time are taken now, before the handler reads it.
  void SetIncludeSource(const std::string& aPath);

  bool UsePreProcessor = false;
  std::set<std::string> Defines;  // predefined conditional symbols (lower case)
  int CompilerOptions = icBooleanShortCircuit;

  // During OnCompile: declares a variable bound to host storage, of the named type.
  bool AddRegisteredPTRVariable(const std::string& name, const std::string& typeName);
  // During OnCompile: declares a host routine by its declaration text and binds it
  // for that compile. Outside a compile: only binds it, for compiled forms loaded
  // later with SetCompiled (their declarations were made when they were compiled).
  bool AddMethod(const std::string& declaration, HostFn fn);
  // Declares (when compiling) and binds (when running) a host function.
  bool AddFunction(const std::string& declaration, HostFn fn) { return AddMethod(declaration, std::move(fn)); }

  // During OnExecute: binds a pointer-bound variable to host storage.
  // A std::string is copied at every read and write of the variable; a
  // THostString is the variable itself (read without a copy, appended to in place).
  bool SetPointerToData(const std::string& name, std::string* storage);
  bool SetPointerToData(const std::string& name, THostString* storage);
  bool SetPointerToData(const std::string& name, int64_t* storage);
  bool SetPointerToData(const std::string& name, double* storage);
  bool SetPointerToData(const std::string& name, bool* storage);
  bool SetPointerToData(const std::string& name, ExtBinding accessors);
  // Binds an object variable to a host field holding a T* (T derives from rtl::TObject).
  // A script assignment stores the new object there; an object of another class is refused.
  template <class T>
  bool SetPointerToData(const std::string& name, T** storage) {
    Runtime* rt = rt_.get();
    const int cls = rt->ExternalClass(name);
    return SetPointerToData(name, ExtBinding{[storage, rt, cls] { return rt->MakeObject(static_cast<rtl::TObject*>(*storage), cls); },
                                             [storage, rt](const Value& v) {
                                               if (v.tag() == Tag::Nil || v.tag() == Tag::Empty) { *storage = nullptr; return; }
                                               T* t = dynamic_cast<T*>(HostObjectOf(*rt, v));
                                               if (!t) rt->Fail("EInvalidCast", "Invalid class typecast");
                                               *storage = t;
                                             }});
  }

  // The engine of the loaded script (for host objects and calling script procedures).
  Runtime& Exec() { return *rt_; }
  // Calls a procedure value of the running script (event handlers).
  Value CallProc(const Value& proc, std::vector<Value> args) { return rt_->CallProc(proc, std::move(args)); }

 private:
  bool Bind(std::shared_ptr<const Program> prog);
  // What a cached program depends on besides its includes.
  std::string CacheKey(const std::shared_ptr<const Unit>& unit) const;

  std::string script_;
  TPSPlugins plugins_;
  std::vector<CompilerMessage> msgs_;
  std::vector<LocalDecl> locals_;
  std::vector<std::pair<std::string, HostFn>> methods_;      // bound by the last compile
  std::vector<std::pair<std::string, HostFn>> hostMethods_;  // bound for every load
  bool inCompile_ = false;
  bool lastCached_ = false;
  struct TPSIncludeStamp* pendingInclude_ = nullptr;  // set while OnNeedFile runs
  std::shared_ptr<const Program> prog_;
  std::unique_ptr<Runtime> rt_;
  size_t registrations_ = 0;  // of the last bind: room reserved for the next
  RunError err_;
  std::shared_ptr<TRunControl> control_ = std::make_shared<TRunControl>();
};

}  // namespace ps
