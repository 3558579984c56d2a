# Windows targets (cross build, see cmake/mingw-w64-x86_64.cmake and setup.sh --windows):
#   varnelx.exe with its manifest, libvarnelx.dll with its import library and varnelx.h,
#   VarnelX.ocx (the COM server / ActiveX control with its type library VarnelX 1.0).
enable_language(RC)
# Windows 7 and later (per-user registration of type libraries).
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)

target_sources(varnelx PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/win/ExeStartup.cpp
                               ${CMAKE_SOURCE_DIR}/src/platform/win/varnelx_exe.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/win/varnelx_exe.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win/varnelx.exe.manifest)

# The C library's header next to the DLL and its import library; a .def file of its
# exports lets MSVC users make their own import library (lib /def:libvarnelx.def /machine:x64).
target_link_options(libvarnelx PRIVATE -Wl,--output-def,${CMAKE_BINARY_DIR}/libvarnelx.def)
add_custom_command(TARGET libvarnelx POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/src/capi/varnelx.h ${CMAKE_BINARY_DIR}/varnelx.h)

# Mapped network drives (ExpandUNCFileName).
target_link_libraries(vx_rtl PUBLIC mpr)

# COM plumbing.
add_library(vx_com STATIC ${CMAKE_SOURCE_DIR}/src/platform/com/ComServer.cpp)
target_include_directories(vx_com PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(vx_com PUBLIC vx_rtl ole32 oleaut32 uuid advapi32)

# Type library and header from the IDL.
find_program(VARNELX_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
set(VARNELX_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's IDL files (libwine-dev)")
set(VARNELX_STDOLE_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Folder of stdole2.tlb")
set(com_dir ${CMAKE_SOURCE_DIR}/src/control/com)
set(gen_dir ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${gen_dir})
add_custom_command(
  OUTPUT ${gen_dir}/VarnelX.tlb ${gen_dir}/VarnelX_h.h ${gen_dir}/VarnelX_i.c
  COMMAND ${VARNELX_WIDL} --win64 -I${VARNELX_WINE_IDL_DIR} -L${VARNELX_STDOLE_DIR}
          -t -T ${gen_dir}/VarnelX.tlb -h -H ${gen_dir}/VarnelX_h.h -u -U ${gen_dir}/VarnelX_i.c
          ${com_dir}/VarnelX.idl
  DEPENDS ${com_dir}/VarnelX.idl
  COMMENT "widl VarnelX.idl")
add_custom_target(varnelx_idl DEPENDS ${gen_dir}/VarnelX.tlb ${gen_dir}/VarnelX_h.h)
# A copy of the type library next to the binaries, for hosts that import it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/VarnelX.tlb
  COMMAND ${CMAKE_COMMAND} -E copy ${gen_dir}/VarnelX.tlb ${CMAKE_BINARY_DIR}/VarnelX.tlb
  DEPENDS ${gen_dir}/VarnelX.tlb)

file(GLOB com_srcs CONFIGURE_DEPENDS ${com_dir}/*.cpp)
add_library(VarnelXocx SHARED ${com_srcs} ${gen_dir}/VarnelX_i.c ${com_dir}/VarnelX.rc ${com_dir}/VarnelX.def
            ${CMAKE_BINARY_DIR}/VarnelX.tlb)
set_target_properties(VarnelXocx PROPERTIES OUTPUT_NAME VarnelX PREFIX "" SUFFIX ".ocx")
target_include_directories(VarnelXocx PRIVATE ${gen_dir} ${com_dir})
set_source_files_properties(${com_dir}/VarnelX.rc PROPERTIES
  OBJECT_DEPENDS "${gen_dir}/VarnelX.tlb;${com_dir}/VarnelX.bmp")
add_dependencies(VarnelXocx varnelx_idl)
target_link_libraries(VarnelXocx PRIVATE vx_control vx_com)
target_link_options(VarnelXocx PRIVATE -Wl,--exclude-libs,ALL)

# Test programs run under Wine by tests/windows/run.sh.
option(VARNELX_WINDOWS_TESTS "Build the Windows test programs of tests/windows" ON)
if(VARNELX_WINDOWS_TESTS)
  set(win_tests ${CMAKE_SOURCE_DIR}/tests/windows)
  add_executable(host_c ${win_tests}/host_c.c ${gen_dir}/VarnelX_i.c)
  add_executable(typelib_check ${win_tests}/typelib_check.c)
  add_executable(rtl_win_test ${win_tests}/rtl_win_test.cpp)
  add_dependencies(host_c varnelx_idl)
  target_include_directories(host_c PRIVATE ${gen_dir})
  target_link_libraries(host_c PRIVATE ole32 oleaut32 uuid)
  target_link_libraries(typelib_check PRIVATE ole32 oleaut32 uuid)
  target_link_libraries(rtl_win_test PRIVATE vx_driver)
  set_target_properties(host_c typelib_check rtl_win_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
