/* Reads the type library back from a module (resource 1) and prints it as
 * text: the library, then every type in library order with its identifier,
 * flags, help string, base and members. Members of an interface are printed
 * in function-table order (slot number after IDispatch's seven) with their
 * dispatch identifier, kind, parameter names and types, and help string.
 * tests/windows/run.sh compares the output with typelib.expected.
 *   typelib_check.exe MODULE */
#define COBJMACROS
#include <windows.h>
#include <oleauto.h>
#include <stdio.h>

static void put(BSTR s) {
  if (!s) return;
  char buf[1024];
  WideCharToMultiByte(CP_UTF8, 0, s, -1, buf, sizeof buf, NULL, NULL);
  fputs(buf, stdout);
}

static void guid(REFGUID g) {
  WCHAR w[64];
  StringFromGUID2(g, w, 64);
  put(w);
}

static void type_name(ITypeInfo *ti, TYPEDESC *t) {
  switch (t->vt) {
    case VT_BSTR: fputs("BSTR", stdout); return;
    case VT_I4: fputs("long", stdout); return;
    case VT_R8: fputs("double", stdout); return;
    case VT_BOOL: fputs("VARIANT_BOOL", stdout); return;
    case VT_VOID: fputs("void", stdout); return;
    case VT_HRESULT: fputs("HRESULT", stdout); return;
    case VT_PTR:
      type_name(ti, t->lptdesc);
      fputs("*", stdout);
      return;
    case VT_USERDEFINED: {
      ITypeInfo *ref = NULL;
      BSTR n = NULL;
      if (SUCCEEDED(ITypeInfo_GetRefTypeInfo(ti, t->hreftype, &ref))) {
        ITypeInfo_GetDocumentation(ref, MEMBERID_NIL, &n, NULL, NULL, NULL);
        put(n);
        SysFreeString(n);
        ITypeInfo_Release(ref);
      }
      return;
    }
    default: printf("vt%d", t->vt);
  }
}

static const char *kind_text(TYPEKIND k) {
  switch (k) {
    case TKIND_ENUM: return "enum";
    case TKIND_INTERFACE: return "interface";
    case TKIND_DISPATCH: return "dispinterface";
    case TKIND_COCLASS: return "coclass";
    case TKIND_ALIAS: return "alias";
    default: return "other";
  }
}

static void members(ITypeInfo *ti, TYPEATTR *ta) {
  for (UINT i = 0; i < ta->cFuncs; ++i) {
    FUNCDESC *fd = NULL;
    if (FAILED(ITypeInfo_GetFuncDesc(ti, i, &fd))) continue;
    BSTR names[16];
    UINT n = 0;
    ITypeInfo_GetNames(ti, fd->memid, names, 16, &n);
    const char *kind = fd->invkind == INVOKE_PROPERTYGET   ? "propget"
                       : fd->invkind == INVOKE_PROPERTYPUT ? "propput"
                                                           : "method";
    if (ta->typekind == TKIND_INTERFACE)
      printf("  slot %d ", (int)(fd->oVft / sizeof(void *)) - 7);
    else
      printf("  ");
    printf("%x %s ", (unsigned)fd->memid, kind);
    put(names[0]);
    fputs("(", stdout);
    for (SHORT p = 0; p < fd->cParams; ++p) {
      if (p) fputs(", ", stdout);
      USHORT flags = fd->lprgelemdescParam[p].paramdesc.wParamFlags;
      if (flags & PARAMFLAG_FRETVAL) fputs("retval ", stdout);
      else if (flags & PARAMFLAG_FOUT) fputs("out ", stdout);
      else if (flags & PARAMFLAG_FIN) fputs("in ", stdout);
      type_name(ti, &fd->lprgelemdescParam[p].tdesc);
      if ((UINT)p + 1 < n) {
        fputs(" ", stdout);
        put(names[p + 1]);
      }
    }
    fputs(") ", stdout);
    type_name(ti, &fd->elemdescFunc.tdesc);
    BSTR doc = NULL;
    ITypeInfo_GetDocumentation(ti, fd->memid, NULL, &doc, NULL, NULL);
    if (doc && SysStringLen(doc)) {
      fputs(" \"", stdout);
      put(doc);
      fputs("\"", stdout);
    }
    SysFreeString(doc);
    fputs("\n", stdout);
    for (UINT k = 0; k < n; ++k) SysFreeString(names[k]);
    ITypeInfo_ReleaseFuncDesc(ti, fd);
  }
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  WCHAR path[MAX_PATH];
  MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path, MAX_PATH);
  ITypeLib *tl = NULL;
  HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &tl);
  if (FAILED(hr)) {
    printf("LoadTypeLibEx falhou: %08lx\n", (unsigned long)hr);
    return 1;
  }
  TLIBATTR *la = NULL;
  ITypeLib_GetLibAttr(tl, &la);
  BSTR name = NULL, doc = NULL;
  ITypeLib_GetDocumentation(tl, -1, &name, &doc, NULL, NULL);
  fputs("library ", stdout);
  put(name);
  printf(" %d.%d ", la->wMajorVerNum, la->wMinorVerNum);
  guid(&la->guid);
  fputs(" \"", stdout);
  put(doc);
  fputs("\"\n", stdout);
  SysFreeString(name);
  SysFreeString(doc);
  ITypeLib_ReleaseTLibAttr(tl, la);

  UINT count = ITypeLib_GetTypeInfoCount(tl);
  for (UINT i = 0; i < count; ++i) {
    ITypeInfo *ti = NULL;
    ITypeLib_GetTypeInfo(tl, i, &ti);
    TYPEATTR *ta = NULL;
    ITypeInfo_GetTypeAttr(ti, &ta);
    name = doc = NULL;
    ITypeInfo_GetDocumentation(ti, MEMBERID_NIL, &name, &doc, NULL, NULL);
    printf("%s ", kind_text(ta->typekind));
    put(name);
    fputs(" ", stdout);
    guid(&ta->guid);
    if (ta->wTypeFlags & TYPEFLAG_FDUAL) fputs(" dual", stdout);
    if (ta->wTypeFlags & TYPEFLAG_FCONTROL) fputs(" control", stdout);
    if (doc && SysStringLen(doc)) {
      fputs(" \"", stdout);
      put(doc);
      fputs("\"", stdout);
    }
    SysFreeString(name);
    SysFreeString(doc);

    ITypeInfo *body = ti;
    TYPEATTR *ba = ta;
    if (ta->typekind == TKIND_DISPATCH && (ta->wTypeFlags & TYPEFLAG_FDUAL)) {
      /* the function table of a dual interface */
      HREFTYPE h;
      if (SUCCEEDED(ITypeInfo_GetRefTypeOfImplType(ti, -1, &h)) &&
          SUCCEEDED(ITypeInfo_GetRefTypeInfo(ti, h, &body)))
        ITypeInfo_GetTypeAttr(body, &ba);
    }
    if (ba->typekind == TKIND_INTERFACE || ba->typekind == TKIND_COCLASS) {
      for (UINT k = 0; k < ba->cImplTypes; ++k) {
        HREFTYPE h;
        ITypeInfo *ref = NULL;
        INT flags = 0;
        if (FAILED(ITypeInfo_GetRefTypeOfImplType(body, k, &h)) || FAILED(ITypeInfo_GetRefTypeInfo(body, h, &ref)))
          continue;
        ITypeInfo_GetImplTypeFlags(body, k, &flags);
        BSTR rn = NULL;
        ITypeInfo_GetDocumentation(ref, MEMBERID_NIL, &rn, NULL, NULL, NULL);
        fputs(ba->typekind == TKIND_INTERFACE ? " : " : "\n  ", stdout);
        if (flags & IMPLTYPEFLAG_FDEFAULT) fputs("default ", stdout);
        if (flags & IMPLTYPEFLAG_FSOURCE) fputs("source ", stdout);
        put(rn);
        SysFreeString(rn);
        ITypeInfo_Release(ref);
      }
    }
    fputs("\n", stdout);
    if (ba->typekind == TKIND_ENUM) {
      for (UINT k = 0; k < ba->cVars; ++k) {
        VARDESC *vd = NULL;
        ITypeInfo_GetVarDesc(body, k, &vd);
        BSTR vn = NULL;
        UINT got = 0;
        ITypeInfo_GetNames(body, vd->memid, &vn, 1, &got);
        fputs("  ", stdout);
        put(vn);
        printf(" = %ld\n", (long)V_I4(vd->lpvarValue));
        SysFreeString(vn);
        ITypeInfo_ReleaseVarDesc(body, vd);
      }
    } else if (ba->typekind == TKIND_INTERFACE || ba->typekind == TKIND_DISPATCH) {
      members(body, ba);
    }
    if (body != ti) {
      ITypeInfo_ReleaseTypeAttr(body, ba);
      ITypeInfo_Release(body);
    }
    ITypeInfo_ReleaseTypeAttr(ti, ta);
    ITypeInfo_Release(ti);
  }
  ITypeLib_Release(tl);
  return 0;
}
