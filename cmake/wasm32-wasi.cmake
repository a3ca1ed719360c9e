# WebAssembly build with Debian's clang, wasi-libc and the wasm32 libc++:
#   cmake -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake
# The module is a WASI command; the tests run it under node's WASI, the page
# in web/ runs it in the browser.
set(CMAKE_SYSTEM_NAME WASI)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}) # Platform/WASI.cmake
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The target has no C++ exceptions: the stream layer stops the run instead.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the module under node's WASI, which needs node 20 or later
# (node 18 lacks wasi.getImportObject, and every case would fail with it).
# Module and page build without node; configure says plainly what is missing.
find_program(SKYNOTE_NODE node)
if(SKYNOTE_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SKYNOTE_NODE} --no-warnings ${CMAKE_CURRENT_LIST_DIR}/../web/node-run.mjs)
  execute_process(COMMAND ${SKYNOTE_NODE} --version OUTPUT_VARIABLE skynote_node_version
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX MATCH "^v([0-9]+)\\." skynote_node_major "${skynote_node_version}")
  if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 20)
    set(skynote_node_problem "${SKYNOTE_NODE} is node ${skynote_node_version}, older than 20")
  endif()
else()
  set(skynote_node_problem "node was not found")
endif()
# This file is read more than once a run: tell it once.
get_property(skynote_node_told GLOBAL PROPERTY SKYNOTE_NODE_TOLD)
if(skynote_node_problem AND NOT CMAKE_IN_TRY_COMPILE AND NOT skynote_node_told)
  set_property(GLOBAL PROPERTY SKYNOTE_NODE_TOLD TRUE)
  message(WARNING "${skynote_node_problem}: the module and the page build, but the tests of this "
    "build, which run the module under node's WASI, need node 20 or later, and fail without it.  "
    "Install node 20 or later (Debian 12 has 18: see BUILDING.md), then configure again "
    "(with -DSKYNOTE_NODE=/path/to/node if it is not the first node in PATH).")
endif()
