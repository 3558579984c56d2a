// Declaration unit images: the image of the converter's plugins (and of the
// engine's base) reads back into the unit a parse of the same texts builds,
// object for object; an image is used for exactly the texts it was made from;
// a damaged image is refused, never read past its end.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "platform/pascal/UnitImage.h"
#include "script/kvoConverter.h"

namespace ps {
namespace {

// Compares two units object by object: references must point to the object of
// the same place (the same index of the same unit's list), values must be equal.
class UnitsAlike {
 public:
  UnitsAlike(const Unit& a, const Unit& b) : a_(a), b_(b) {
    Index(a, ta_, ca_, sa_);
    Index(b, tb_, cb_, sb_);
  }

  void Check() {
    ASSERT_EQ(a_.types.size(), b_.types.size());
    ASSERT_EQ(a_.classes.size(), b_.classes.size());
    ASSERT_EQ(a_.sigs.size(), b_.sigs.size());
    ASSERT_EQ(a_.syms.size(), b_.syms.size());
    for (size_t i = 0; i < a_.types.size(); ++i) {
      const Type& x = a_.types[i];
      const Type& y = b_.types[i];
      SCOPED_TRACE("type " + x.name);
      EXPECT_EQ(x.k, y.k);
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(x.lo, y.lo);
      EXPECT_EQ(x.hi, y.hi);
      EXPECT_EQ(x.width, y.width);
      EXPECT_EQ(TypeAt(ta_, x.elem), TypeAt(tb_, y.elem));
      ASSERT_EQ(x.fields.size(), y.fields.size());
      for (size_t f = 0; f < x.fields.size(); ++f) {
        EXPECT_EQ(x.fields[f].first, y.fields[f].first);
        EXPECT_EQ(TypeAt(ta_, x.fields[f].second), TypeAt(tb_, y.fields[f].second));
      }
      EXPECT_EQ(x.fieldNames, y.fieldNames);
      EXPECT_EQ(At(ca_, x.cls), At(cb_, y.cls));
      EXPECT_EQ(At(sa_, x.sig), At(sb_, y.sig));
      EXPECT_EQ(x.ofObject, y.ofObject);
    }
    for (size_t i = 0; i < a_.classes.size(); ++i) {
      const ClassInfo& x = a_.classes[i];
      const ClassInfo& y = b_.classes[i];
      SCOPED_TRACE("class " + x.name);
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(At(ca_, x.parent), At(cb_, y.parent));
      EXPECT_EQ(x.isInterface, y.isInterface);
      EXPECT_EQ(x.forward, y.forward);
      ASSERT_EQ(x.interfaces.size(), y.interfaces.size());
      for (size_t k = 0; k < x.interfaces.size(); ++k) EXPECT_EQ(At(ca_, x.interfaces[k]), At(cb_, y.interfaces[k]));
      ASSERT_EQ(x.members.size(), y.members.size());
      for (const auto& [key, m] : x.members) {
        auto it = y.members.find(key);
        ASSERT_NE(it, y.members.end()) << key;
        const Member& n = it->second;
        EXPECT_EQ(m.kind, n.kind) << key;
        EXPECT_EQ(m.name, n.name) << key;
        EXPECT_EQ(At(sa_, m.sig), At(sb_, n.sig)) << key;
        EXPECT_EQ(TypeAt(ta_, m.propType), TypeAt(tb_, n.propType)) << key;
        EXPECT_EQ(m.canRead, n.canRead) << key;
        EXPECT_EQ(m.canWrite, n.canWrite) << key;
        EXPECT_EQ(m.isDefault, n.isDefault) << key;
        EXPECT_EQ(m.isClassMethod, n.isClassMethod) << key;
        EXPECT_EQ(m.bind, n.bind) << key;
      }
      EXPECT_EQ(x.defaultProp, y.defaultProp);
      EXPECT_EQ(TypeAt(ta_, x.type), TypeAt(tb_, y.type));
    }
    for (size_t i = 0; i < a_.sigs.size(); ++i) SameSig(a_.sigs[i], b_.sigs[i]);
    for (const auto& [name, s] : a_.syms) {
      auto it = b_.syms.find(name);
      ASSERT_NE(it, b_.syms.end()) << name;
      const Sym& t = it->second;
      SCOPED_TRACE("symbol " + name);
      EXPECT_EQ(s.k, t.k);
      EXPECT_EQ(TypeAt(ta_, s.t), TypeAt(tb_, t.t));
      EXPECT_EQ(s.index, t.index);
      SameValue(s.cval, t.cval);
      EXPECT_EQ(At(sa_, s.sig), At(sb_, t.sig));
      EXPECT_EQ(s.bind, t.bind);
      EXPECT_EQ(s.global, t.global);
      EXPECT_EQ(s.mode, t.mode);
    }
  }

 private:
  using Where = std::pair<int, size_t>;  // (unit depth, index); (-1, 0) for none
  template <class T>
  using Map = std::unordered_map<const T*, Where>;

  static void Index(const Unit& u, Map<Type>& t, Map<ClassInfo>& c, Map<Sig>& s) {
    int depth = 0;
    for (const Unit* x = &u; x; x = x->prev.get(), ++depth) {
      for (size_t i = 0; i < x->types.size(); ++i) t[&x->types[i]] = {depth, i};
      for (size_t i = 0; i < x->classes.size(); ++i) c[&x->classes[i]] = {depth, i};
      for (size_t i = 0; i < x->sigs.size(); ++i) s[&x->sigs[i]] = {depth, i};
    }
  }
  template <class T>
  static Where At(const Map<T>& m, const T* p) {
    if (!p) return {-1, 0};
    auto it = m.find(p);
    return it == m.end() ? Where{-2, 0} : it->second;  // -2: an object of no unit
  }
  static Where TypeAt(const Map<Type>& m, const Type* p) { return At(m, p); }

  void SameSig(const Sig& x, const Sig& y) {
    ASSERT_EQ(x.params.size(), y.params.size());
    for (size_t i = 0; i < x.params.size(); ++i) {
      EXPECT_EQ(x.params[i].name, y.params[i].name);
      EXPECT_EQ(TypeAt(ta_, x.params[i].t), TypeAt(tb_, y.params[i].t));
      EXPECT_EQ(x.params[i].mode, y.params[i].mode);
      EXPECT_EQ(x.params[i].hasDefault, y.params[i].hasDefault);
      SameValue(x.params[i].def, y.params[i].def);
    }
    EXPECT_EQ(TypeAt(ta_, x.result), TypeAt(tb_, y.result));
  }
  static void SameValue(const Value& x, const Value& y) {
    ASSERT_EQ(x.tag(), y.tag());
    switch (x.tag()) {
      case Tag::Str: EXPECT_EQ(x.str()->s, y.str()->s); break;
      case Tag::Set: EXPECT_EQ(x.set()->bits, y.set()->bits); break;
      case Tag::Arr:
        ASSERT_EQ(x.arr()->v.size(), y.arr()->v.size());
        for (size_t i = 0; i < x.arr()->v.size(); ++i) SameValue(x.arr()->v[i], y.arr()->v[i]);
        break;
      default: EXPECT_EQ(x.i(), y.i()); break;
    }
  }

  const Unit& a_;
  const Unit& b_;
  Map<Type> ta_, tb_;
  Map<ClassInfo> ca_, cb_;
  Map<Sig> sa_, sb_;
};

DeclarationTexts ConverterTexts() {
  kvo::TkvoConverter converter;
  return converter.GetPSScript()->PluginDeclarations();
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(UnitImageTest, TheConverterImageReadsBackAsTheParsedUnit) {
  const DeclarationTexts texts = ConverterTexts();
  ASSERT_GT(texts.size(), 5u);
  const std::string image = SaveUnitImage(texts);
  std::shared_ptr<const Unit> loaded = LoadUnitImage(Bytes(image), image.size(), texts);
  ASSERT_TRUE(loaded);
  std::shared_ptr<const Unit> parsed = ParseImportUnit(texts);
  ASSERT_EQ(loaded->prev, parsed->prev);  // both on the process's base unit
  UnitsAlike(*parsed, *loaded).Check();
  // the declarations a conversion's compile looks up first
  for (const char* name : {"tstringlist", "tkvoxsddataset", "inttostr", "tclientdataset"})
    EXPECT_TRUE(loaded->Find(name)) << name;
}

#ifdef VARNELX_UNIT_IMAGE
TEST(UnitImageTest, TheBuiltImageServesTheConverter) {
  // the image built with the tool is of the plugins a converter sets up now
  // (a stale one would cost every process a parse)
  std::shared_ptr<const Unit> u = UnitFromImages(ConverterTexts());
  ASSERT_TRUE(u);
  UnitsAlike(*ParseImportUnit(ConverterTexts()), *u).Check();
}
#endif

TEST(UnitImageTest, TheBaseImageReadsBackAsTheParsedBase) {
  // the base image has no texts of plugins: it is checked through a unit
  // image on top of it, made of no declaration but the base's own
  const DeclarationTexts none{{"vazio", "type TVazio = Integer;"}};
  std::shared_ptr<const Unit> parsedBase = ParseBaseUnit();
  static const std::string kept = SaveBaseUnitImage();  // registered images live for the process
  RegisterUnitImage(Bytes(kept), kept.size());
  std::shared_ptr<const Unit> fromImage = BaseUnitFromImages();
  ASSERT_TRUE(fromImage);
  UnitsAlike(*parsedBase, *fromImage).Check();
  EXPECT_FALSE(LoadUnitImage(Bytes(kept), kept.size(), none)) << "a base image is no image of other texts";
}

TEST(UnitImageTest, AnImageServesOnlyTheTextsItWasMadeFrom) {
  const DeclarationTexts texts = ConverterTexts();
  const std::string image = SaveUnitImage(texts);
  DeclarationTexts otherByte = texts;
  otherByte.back().second.back() = otherByte.back().second.back() == ' ' ? '\n' : ' ';
  DeclarationTexts otherLabel = texts;
  otherLabel.front().first += "x";
  DeclarationTexts fewer(texts.begin(), texts.end() - 1);
  DeclarationTexts more = texts;
  more.push_back({"extra", "function Extra: Integer;"});
  for (const DeclarationTexts* t : {&otherByte, &otherLabel, &fewer, &more})
    EXPECT_FALSE(LoadUnitImage(Bytes(image), image.size(), *t));
  // ImportUnit parses texts no image serves: the extra routine is declared
  std::shared_ptr<const Unit> u = ImportUnit(more);
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->Find("extra"));
}

TEST(UnitImageTest, ADamagedImageIsRefused) {
  const DeclarationTexts texts = ConverterTexts();
  const std::string image = SaveUnitImage(texts);
  // cut anywhere: refused without reading past the end (AddressSanitizer watches the reads)
  for (size_t len : {size_t{0}, size_t{3}, size_t{8}, image.size() / 3, image.size() / 2, image.size() - 1}) {
    const std::string cut = image.substr(0, len);
    EXPECT_FALSE(LoadUnitImage(Bytes(cut), cut.size(), texts)) << len;
  }
  std::string longer = image + '\0';
  EXPECT_FALSE(LoadUnitImage(Bytes(longer), longer.size(), texts));
  std::string otherVersion = image;
  otherVersion[4] = static_cast<char>(otherVersion[4] + 1);
  EXPECT_FALSE(LoadUnitImage(Bytes(otherVersion), otherVersion.size(), texts));
  // the counts after the texts: the base unit's (another base) and this unit's (past the end)
  size_t counts = 12;
  for (const auto& [label, text] : texts) counts += 8 + label.size() + text.size();
  std::string otherBase = image;
  otherBase[counts] = static_cast<char>(otherBase[counts] + 1);
  EXPECT_FALSE(LoadUnitImage(Bytes(otherBase), otherBase.size(), texts));
  std::string tooMany = image;
  for (size_t i = counts + 12; i < counts + 16; ++i) tooMany[i] = '\xff';
  EXPECT_FALSE(LoadUnitImage(Bytes(tooMany), tooMany.size(), texts));
}

}  // namespace
}  // namespace ps
