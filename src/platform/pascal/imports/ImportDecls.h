// Declaration texts of the standard imports, kept apart from the bindings so
// that each stays readable as Pascal.
#pragma once

namespace ps::imports {

extern const char* const kClassesBaseDecl;     // TPersistent
extern const char* const kStreamsForwardDecl;  // TStream forward
extern const char* const kClassesDecl;         // TComponent, TStrings, TStringList, TList, TObjectList
extern const char* const kStringsStreamDecl;   // string-list stream members (needs both)
extern const char* const kStreamsDecl;         // TStream and descendants, file modes
extern const char* const kDateUtilsDecl;
extern const char* const kDBDecl;
extern const char* const kDBClientDecl;
extern const char* const kComObjDecl;
extern const char* const kFormsDecl;
extern const char* const kMenusDecl;
extern const char* const kDialogsDecl;

}  // namespace ps::imports
