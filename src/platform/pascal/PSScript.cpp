// TPSScript: the engine component hosts use: compile (plugins' compile-time
// imports, then the script), bind (run-time imports), load compiled forms,
// run under the run limits, and bind pointer-bound variables.
#include "platform/pascal/PSScript.h"

namespace ps {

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

bool TPSScript::Compile() {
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
  CompileOptions opt;
  opt.booleanShortCircuit = (CompilerOptions & icBooleanShortCircuit) != 0;
  opt.preprocess = UsePreProcessor;
  opt.mainFileName = MainFileName;
  opt.defines = Defines;
  opt.needFile = [this](const std::string& origin, const std::string& file, std::string& text) {
    return OnNeedFile && OnNeedFile(*this, origin, file, text);
  };
  std::unique_ptr<Program> prog = ps::Compile(script_, unit, locals_, opt, msgs_);
  if (!prog) return false;
  std::shared_ptr<const Program> sp(std::move(prog));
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
