# Build helpers shared by every area of the tree.

option(VANTOR_WERROR "Treat warnings in our code as errors" OFF)
set(VANTOR_SANITIZE "" CACHE STRING "Sanitizer for the whole build: address, thread or empty")
option(VANTOR_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# The runnable program tree: dist/bin/Vantor3, dist/bin/SDK/<folder>/..., dist/User, ...
set(VANTOR_DIST_DIR "${CMAKE_BINARY_DIR}/dist")
set(VANTOR_BIN_DIR "${VANTOR_DIST_DIR}/bin")
set(VANTOR_SDK_DIR "${VANTOR_BIN_DIR}/SDK")
file(MAKE_DIRECTORY "${VANTOR_BIN_DIR}" "${VANTOR_SDK_DIR}")

add_compile_options(-Wall -Wextra)
if(VANTOR_WERROR)
  add_compile_options(-Werror)
endif()

# Checked builds keep line tables only (-g1): enough for symbolised reports,
# and much less to compile and link than full debug information.
if(NOT VANTOR_SANITIZE STREQUAL "" OR VANTOR_FUZZ)
  string(REPLACE "-g" "-g1" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
  string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
endif()
# The sanitizer builds optimise at -O1, as the sanitizers advise: their reports
# keep every frame, and a source compiles a quarter to a third faster than at
# -O2, where much of the time goes to optimising the instrumented code. Most
# of a test's time is spent in Qt, FFmpeg and waiting, which stay as built.
if(NOT VANTOR_SANITIZE STREQUAL "")
  string(REPLACE "-O2" "-O1" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
  string(REPLACE "-O2" "-O1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
endif()

# The checked builds link with lld where the compiler can use it: a test
# links in less than half the time the default linker takes with the
# sanitizers' runtime, and a checked build links some two hundred programs.
if(NOT VANTOR_SANITIZE STREQUAL "" OR VANTOR_FUZZ)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VANTOR_LINKER_LLD)
  if(VANTOR_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(VANTOR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # This build is the largest tree on the drive: some two hundred programs,
  # each with most of the client linked in, and the checks' own data (a
  # source place for every check) with guard zones around each record. Its
  # programs are linked at a fixed address, so that data needs no table of
  # load-time fix-ups (a quarter of a program's size), and the line tables
  # are kept compressed: a program is a third smaller, some 2.5 GB less in
  # all (a CI machine ran out of room while linking the tests). The reports
  # read compressed line tables alike.
  add_compile_options(-gz)
  add_link_options(-gz)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
elseif(VANTOR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VANTOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VANTOR_SANITIZE must be address, thread or empty")
endif()

# In the fuzzing build every library the fuzzers link is instrumented too:
# coverage guides the fuzzer through our code, not only through its harness,
# and the address checks see our own loads and stores.
if(VANTOR_FUZZ)
  if(NOT VANTOR_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VANTOR_FUZZ brings its own sanitizers; leave VANTOR_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

set(VANTOR_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
get_filename_component(VANTOR_SOURCE_DIR "${VANTOR_SOURCE_DIR}" ABSOLUTE)

# The sanitizers' settings of every test (and of the programs a test starts,
# which inherit them). The address sanitizer checks for leaks at every exit.
#
# intercept_tls_get_addr=0: the address sanitizer runtime of GCC 12 and
# clang 14 (mended from GCC 14 and LLVM 17) takes a thread's dynamic TLS block
# for the old glibc (before 2.25) layout whenever the block's address modulo
# 4096 happens to equal the size of that layout's header; it then reads two
# words before the block as its start and size, and the leak checker's tracer
# crashes ("Tracer caught signal 11") scanning that range at the exit. Which
# block lands there is chance; threads that use dynamic TLS of shared
# libraries (Qt's D-Bus thread, the sound client's threads, the adapters)
# make it likely. Without the interceptor dynamic TLS blocks are not scanned
# as roots: an object kept only there would be reported as a leak, and is
# suppressed by name in scripts/lsan.supp with its reason. Start a sanitized
# program by hand with the same ASAN_OPTIONS (docs/testing.md).
set(VANTOR_TEST_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
  "UBSAN_OPTIONS=print_stacktrace=1"
  "TSAN_OPTIONS=suppressions=${VANTOR_SOURCE_DIR}/scripts/tsan.supp:halt_on_error=1:ignore_noninstrumented_modules=1"
  "LSAN_OPTIONS=suppressions=${VANTOR_SOURCE_DIR}/scripts/lsan.supp")

# The environment of a test on a display: the X11 platform without an
# OpenGL integration. Nothing in the tree draws with OpenGL, and Qt's X11
# plug-in would otherwise load the machine's GL driver for each window a test
# shows, so that the suite's outcome would depend on that driver (the software
# driver of some machines leaks at the exit, where every test checks for
# leaks). The client sets the same itself (Startup::PaintWithoutOpenGL);
# tests/e2e/ClientProcess.h starts it without this setting, and
# tst_e2e_client checks that it loads no GL driver.
set(VANTOR_DISPLAY_TEST_ENV "QT_QPA_PLATFORM=xcb" "QT_XCB_GL_INTEGRATION=none")

# vantor_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TSAN] [XVFB]
#                 [XVFB_ARGS <server arguments>] [LABELS <labels...>] [TIMEOUT <seconds>])
# A QtTest executable run headless by CTest. TSAN marks tests that also run in
# the thread-sanitizer pass; XVFB runs the test on a virtual display of its own
# (scripts/on-xvfb, QT_QPA_PLATFORM=xcb; XVFB_ARGS replaces the default server
# arguments "-screen 0 1280x1024x24").
function(vantor_add_test name)
  cmake_parse_arguments(T "TSAN;XVFB" "TIMEOUT;XVFB_ARGS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  # In the checked builds a test's own sources are not optimised: the code
  # under test keeps the build's level, and a test source, mostly QtTest's
  # and Qt's templates, compiles a tenth to a fifth faster.
  if(NOT VANTOR_SANITIZE STREQUAL "")
    target_compile_options(${name} PRIVATE -O0)
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTOR_TESTS ${name})
  add_dependencies(vantor_tests ${name})
  target_compile_definitions(${name} PRIVATE
    VANTOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    VANTOR_DIST_DIR="${VANTOR_DIST_DIR}"
    VANTOR_SOURCE_DIR="${VANTOR_SOURCE_DIR}")
  if(T_XVFB)
    separate_arguments(_xvfb_args UNIX_COMMAND "${T_XVFB_ARGS}")
    add_test(NAME ${name} COMMAND ${VANTOR_SOURCE_DIR}/scripts/on-xvfb ${_xvfb_args} -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  # Display tests get the X11 platform whatever the suite exports.
  set(env "QT_QPA_PLATFORM=offscreen")
  if(T_XVFB)
    set(env ${VANTOR_DISPLAY_TEST_ENV})
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(vantor_tsan_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # QtTest ends a test function after five minutes of its own; the test's
  # time limit is the one given here.
  math(EXPR _function_ms "${T_TIMEOUT} * 1000")
  list(APPEND env "QTEST_FUNCTION_TIMEOUT=${_function_ms}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env};${VANTOR_TEST_SANITIZER_ENV}"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}")
  vantor_test_cost(${name})
endfunction()

# vantor_program_tree_test(<target>): a test (or tool) that starts the program
# from a copy of the program tree: building it alone builds the whole tree
# (vantor_program), so the client it starts finds everything it loads, the
# backup program among them. tst_program_tree checks each such target from
# the build's graph and that every tst_e2e_* target is one.
function(vantor_program_tree_test target)
  add_dependencies(${target} vantor_program)
  set_property(GLOBAL APPEND PROPERTY VANTOR_PROGRAM_TREE_TESTS ${target})
endfunction()

# The build number of the version notes (0 unless set).
set(VANTOR_BUILD_NUMBER 0 CACHE STRING "Fourth number of the version carried by every binary")

# vantor_version_note(<target>): gives a program or shared library the ELF note
# ".note.vantor.version" (name "Vantor", type 1, the project's major, minor and
# patch numbers and the build number) that platform/FileVersion reads.
function(vantor_version_note target)
  set(_src "${CMAKE_BINARY_DIR}/version_note/VersionNote.cpp")
  set(_content "// Generated: the version note of the tree's binaries.
#include <cstdint>
namespace {
struct VersionNote {
    uint32_t nameSize;
    uint32_t descSize;
    uint32_t type;
    char name[8];
    uint32_t numbers[4];
};
__attribute__((section(\".note.vantor.version\"), used, aligned(4)))
const VersionNote kVersionNote = {7, 16, 1, \"Vantor\",
    {${PROJECT_VERSION_MAJOR}u, ${PROJECT_VERSION_MINOR}u, ${PROJECT_VERSION_PATCH}u, ${VANTOR_BUILD_NUMBER}u}};
} // namespace
")
  # Written only when the text changes, so a new configuration rebuilds nothing.
  file(CONFIGURE OUTPUT "${_src}" CONTENT "${_content}" @ONLY)
  target_sources(${target} PRIVATE "${_src}")
endfunction()

# vantor_program: the runnable program tree alone, what ./scripts/run builds:
# every program and library that the two functions below lay into dist/, and
# (through the client's own dependencies) Language/, Resources/ and User/.
# No test, benchmark or fuzzer.
if(NOT TARGET vantor_program)
  add_custom_target(vantor_program)
endif()

# vantor_dist_library(<target> <folder>): put a loadable library in the
# program tree, e.g. vantor_dist_library(RavnSDK SDK/RavnSDK). It carries the
# version note.
function(vantor_dist_library target folder)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${VANTOR_BIN_DIR}/${folder}"
    RUNTIME_OUTPUT_DIRECTORY "${VANTOR_BIN_DIR}/${folder}")
  vantor_version_note(${target})
  add_dependencies(vantor_program ${target})
endfunction()

# vantor_dist_program(<target>): put a program in dist/bin, with the version note.
function(vantor_dist_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VANTOR_BIN_DIR}")
  vantor_version_note(${target})
  add_dependencies(vantor_program ${target})
endfunction()

# vantor_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>])
function(vantor_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VANTOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
  add_dependencies(vantor_fuzzers ${name})
endfunction()

# vantor_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(vantor_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_compile_definitions(${name} PRIVATE VANTOR_DIST_DIR="${VANTOR_DIST_DIR}")
endfunction()

# Aggregate targets for the CI passes: every test ctest runs (with what each
# starts or loads, through its own dependencies), the thread-sanitizer tests
# and the fuzzers. The address-sanitizer pass builds vantor_tests, not the
# whole build: the benchmarks and the documentation's screenshot program test
# nothing there (90 of that build's 1313 steps, each benchmark linked with
# most of the client).
if(NOT TARGET vantor_tsan_tests)
  add_custom_target(vantor_tests)
  add_custom_target(vantor_tsan_tests)
  add_custom_target(vantor_fuzzers)
endif()

# vantor_add_subdirs(): adds every sub-folder of the current folder that has a
# CMakeLists.txt, "common" and "simlink" first, the rest in name order.
function(vantor_add_subdirs)
  file(GLOB _subdirs LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _subdirs)
  foreach(_first common simlink)
    if(_first IN_LIST _subdirs)
      list(REMOVE_ITEM _subdirs ${_first})
      list(PREPEND _subdirs ${_first})
    endif()
  endforeach()
  foreach(_d IN LISTS _subdirs)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt")
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()

# Every target that <target> links, directly or through the libraries it
# links, into the variable <out>.
function(_vantor_link_closure target out)
  set(_seen "")
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(NOT TARGET ${_t} OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_type ${_t} TYPE)
    set(_libs "")
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_l ${_t} LINK_LIBRARIES)
      if(_l)
        list(APPEND _libs ${_l})
      endif()
    endif()
    get_target_property(_il ${_t} INTERFACE_LINK_LIBRARIES)
    if(_il)
      list(APPEND _libs ${_il})
    endif()
    foreach(_x IN LISTS _libs)
      if(TARGET ${_x})
        get_target_property(_alias ${_x} ALIASED_TARGET)
        if(_alias)
          set(_x ${_alias})
        endif()
        list(APPEND _todo ${_x})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM _seen ${target})
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# vantor_check_layers(LAYERS <bottom> ... <top> FORBIDDEN <targets...>)
# Fails the configuration when a layer links a layer above it, or links one of
# the forbidden targets (directly or through what it links).
function(vantor_check_layers)
  cmake_parse_arguments(L "" "" "LAYERS;FORBIDDEN" ${ARGN})
  set(_above ${L_LAYERS})
  foreach(_layer IN LISTS L_LAYERS)
    list(REMOVE_ITEM _above ${_layer})
    _vantor_link_closure(${_layer} _closure)
    foreach(_dep IN LISTS _closure)
      if(_dep IN_LIST _above)
        message(FATAL_ERROR "layering: ${_layer} links ${_dep}, a layer above it")
      endif()
      if(_dep IN_LIST L_FORBIDDEN)
        message(FATAL_ERROR "layering: ${_layer} links ${_dep}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Precompiled headers. Most of a source's compile time here is reading the
# standard library's and Qt's headers (three quarters of a library source in
# the checked builds); a target precompiles those it shares once and every
# source of it starts from the result. vantor_precompile(<target> CORE|GUI|WIDGETS)
# gives a library of several sources its own: the standard headers and Qt's
# core classes, with Qt's GUI or widget classes for a target that links them.
# The tests share two, one with Qt's widgets and one without
# (vantor_precompile_tests, below), each made with the tests' own flags. The headers are only read earlier: every source
# still includes what it uses (layer_includes checks the sources' own
# includes). STD, for a target without Qt, is the standard headers alone.
# VANTOR_PRECOMPILE=OFF builds without them.
option(VANTOR_PRECOMPILE "Precompile the standard and Qt headers the targets share" ON)

set(VANTOR_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <set> <string> <unordered_map> <vector>)
set(VANTOR_PCH_CORE ${VANTOR_PCH_STD}
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QList> <QtCore/QMap> <QtCore/QObject>
  <QtCore/QPointer> <QtCore/QSettings> <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer>
  <QtCore/QVariant> <QtCore/QVector>)
set(VANTOR_PCH_GUI ${VANTOR_PCH_CORE}
  <QtGui/QColor> <QtGui/QImage> <QtGui/QKeyEvent> <QtGui/QMouseEvent> <QtGui/QPainter>
  <QtGui/QPixmap>)
set(VANTOR_PCH_WIDGETS ${VANTOR_PCH_GUI}
  <QtWidgets/QApplication> <QtWidgets/QBoxLayout> <QtWidgets/QCheckBox> <QtWidgets/QComboBox>
  <QtWidgets/QDialog> <QtWidgets/QGridLayout> <QtWidgets/QHeaderView> <QtWidgets/QLabel>
  <QtWidgets/QLineEdit> <QtWidgets/QMenu> <QtWidgets/QPushButton> <QtWidgets/QTableWidget>
  <QtWidgets/QToolButton> <QtWidgets/QTreeWidget> <QtWidgets/QWidget>)

function(vantor_precompile target kind)
  if(NOT VANTOR_PRECOMPILE)
    return()
  endif()
  if(NOT DEFINED VANTOR_PCH_${kind})
    message(FATAL_ERROR "vantor_precompile: ${kind} is none of STD, CORE, GUI, WIDGETS")
  endif()
  # Libraries of one kind built alike share one: the first makes it, the
  # others start from it (a header precompiled for the widget kind is
  # 120 MB in the address-checked build, and made once instead of four
  # times). Hidden symbols give a library its own, as the compiler
  # records them in the header.
  get_target_property(_hidden ${target} CXX_VISIBILITY_PRESET)
  set(_key "VANTOR_PCH_OWNER_${kind}_${_hidden}")
  get_property(_owner GLOBAL PROPERTY ${_key})
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  else()
    target_precompile_headers(${target} PRIVATE ${VANTOR_PCH_${kind}})
    set_property(GLOBAL PROPERTY ${_key} ${target})
  endif()
endfunction()

# The tests' shared precompiled headers, one set for the tests that link Qt's
# widgets and one for the others: a precompiled header serves a source only
# where every macro its maker defined is defined alike there, so each set is
# made by a program built as such a test is (Qt's core and test library, and
# the widgets for the one set; the checked builds' -O0 for the tests' own
# sources) that does nothing else. Qt's test headers stay out: what they
# declare hangs on which Qt modules a test links. Called once every test
# exists (the top folder's list file, after its areas).
function(_vantor_test_pch_maker kind)
  set(maker vantor_test_pch_${kind})
  if(TARGET ${maker})
    return()
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/${maker}.cpp" "int main() { return 0; }\n")
  add_executable(${maker} "${CMAKE_BINARY_DIR}/${maker}.cpp")
  set_target_properties(${maker} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # Its own header, never a library's: the tests' flags differ.
  if(kind STREQUAL "widgets")
    target_link_libraries(${maker} PRIVATE Qt5::Test Qt5::Widgets)
    target_precompile_headers(${maker} PRIVATE ${VANTOR_PCH_WIDGETS})
  else()
    target_link_libraries(${maker} PRIVATE Qt5::Test)
    target_precompile_headers(${maker} PRIVATE ${VANTOR_PCH_CORE})
  endif()
  if(NOT VANTOR_SANITIZE STREQUAL "")
    target_compile_options(${maker} PRIVATE -O0)
  endif()
endfunction()

function(vantor_precompile_tests)
  if(NOT VANTOR_PRECOMPILE)
    return()
  endif()
  get_property(_tests GLOBAL PROPERTY VANTOR_TESTS)
  foreach(_test IN LISTS _tests)
    _vantor_link_closure(${_test} _closure)
    if("Qt5::Widgets" IN_LIST _closure)
      set(_kind widgets)
    else()
      set(_kind core)
    endif()
    _vantor_test_pch_maker(${_kind})
    target_precompile_headers(${_test} REUSE_FROM vantor_test_pch_${_kind})
    # A test's meta-object source holds next to nothing (its test class's
    # code is in the test's source): loading the headers would cost it more
    # than they save.
    get_target_property(_dir ${_test} BINARY_DIR)
    set_source_files_properties("${_dir}/${_test}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${_test}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()
