# The Windows builds: the stub (i686 is the product, x86_64 is what the tests
# run under wine) and, in the x86_64 build, the test rig's Win32 programs.

enable_language(RC)
set(ZSFX_STUB_NAME "zsfx-stub-${ZSFX_ARCH}")

# Lean from the first line: no exceptions, RTTI or unwind tables, msvcrt's own
# printf family, size-optimised and collected by section.
#
# No stack probes: with them the compiler must address every outgoing
# argument relative to the stack pointer instead of pushing it, which costs
# the i686 stub about 2.6 KB. A probe is only needed by a function whose frame
# could step over the stack's guard page (4 KB) in one go; the frame limit
# below makes such a function a build error, with room to spare for the
# arguments it pushes.
set(ZSFX_STUB_CXX_FLAGS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fno-ident
  -mno-stack-arg-probe -Werror=frame-larger-than=3072
  -Wvla -Werror=vla
  -Wall -Wextra)
# Switches as compare chains, not tables of code addresses: every entry of
# such a table is 4 bytes of data and, on i686, a base relocation, more than
# the compares cost (the command line's switch letters and the link's
# messages were the tables; the decoders have none).
list(APPEND ZSFX_STUB_CXX_FLAGS -fno-jump-tables)
# Arrays and strings at the alignment their type needs, not padded out to
# 32 bytes as the compiler does by default for vector loads the stub never
# makes: the padding between tables, strings and buffers is gone. The
# decoders only move: they read their tables byte and halfword at a time.
list(APPEND ZSFX_STUB_CXX_FLAGS -malign-data=abi)
# No frame pointer: this i686 compiler keeps one in every function unless
# told otherwise (x86_64 never does), which costs a prologue and epilogue
# and the register besides. Nothing walks the stub's stack (no exceptions,
# no unwind tables).
list(APPEND ZSFX_STUB_CXX_FLAGS -fomit-frame-pointer)
# A section per function lets the linker drop each unused one. On x86_64 the
# assembler pads every code section to 16 bytes, which costs more (about
# 1 KB over some 270 functions) than the few unused functions kept when each
# source file is one section; on i686 sections are padded to 4 and the
# section per function wins (about 220 bytes).
#
# i686 Windows keeps the stack aligned to 4 bytes only (the system calls our
# window procedures and callbacks with nothing more), so the stub's own code
# does not keep it at 16 either: no padding of every frame and every call's
# arguments to 16 bytes (about 2.4 KB). Nothing in the stub needs more than
# 8-byte alignment on the stack, and the compiler realigns a frame that does.
if(ZSFX_ARCH STREQUAL "x86")
  list(APPEND ZSFX_STUB_CXX_FLAGS -ffunction-sections -mpreferred-stack-boundary=2)
else()
  # The whole image lies within 2 GB of every instruction, so globals of other
  # source files are addressed directly rather than through a pointer cell
  # (.refptr) per global: an instruction and 16 bytes saved per global.
  list(APPEND ZSFX_STUB_CXX_FLAGS -mcmodel=small)
endif()

# Everything but the decoders, the CRC-32 and the decryption is built for
# size alone (-Oz: immediates loaded by shorter sequences, fewer unrolled
# moves): the entry and run flow, the dialogs, the start-up, the text
# helpers, the install steps, and the engine's per-member work (the
# directory reader, the member loop, name mapping, output files), whose time
# goes to the system's file calls and whose per-byte parts only hand whole
# blocks on. The per-byte code keeps -Os, which its speed was measured with
# (make bench).
file(GLOB ZSFX_SIZE_ONLY_SOURCES CONFIGURE_DEPENDS src/app/*.cpp src/ui/*.cpp src/startup/*.cpp src/base/*.cpp
  src/install/*.cpp src/engine/*.cpp src/platform/*.cpp)
list(FILTER ZSFX_SIZE_ONLY_SOURCES EXCLUDE REGEX "/(inflate|crc32|decrypt|lzma)\\.cpp$")
set_source_files_properties(${ZSFX_SIZE_ONLY_SOURCES} PROPERTIES COMPILE_OPTIONS -Oz)

set(ZSFX_STUB_SOURCES ${ZSFX_CORE_SOURCES} ${ZSFX_WIN32_SOURCES} ${ZSFX_UI_SOURCES}
    ${ZSFX_RUNFLOW_SOURCE} src/resources/stub.rc)
list(REMOVE_DUPLICATES ZSFX_STUB_SOURCES)

# The LZMA decoder only with ZSFX_STUB_LZMA (CMakeLists.txt).
if(NOT ZSFX_STUB_LZMA)
  list(FILTER ZSFX_STUB_SOURCES EXCLUDE REGEX "/engine/lzma(_member)?\\.cpp$")
endif()

add_executable(zsfx-stub WIN32 ${ZSFX_STUB_SOURCES})
if(NOT ZSFX_STUB_LZMA)
  target_compile_definitions(zsfx-stub PRIVATE ZSFX_NO_LZMA)
endif()
# ZIP64 reading only with ZSFX_STUB_ZIP64 (CMakeLists.txt).
if(NOT ZSFX_STUB_ZIP64)
  target_compile_definitions(zsfx-stub PRIVATE ZSFX_NO_ZIP64)
endif()
set_target_properties(zsfx-stub PROPERTIES
  OUTPUT_NAME "${ZSFX_STUB_NAME}"
  RUNTIME_OUTPUT_DIRECTORY "${ZSFX_BIN_DIR}")
target_include_directories(zsfx-stub PRIVATE ${ZSFX_INCLUDE_DIRS})
target_compile_definitions(zsfx-stub PRIVATE __USE_MINGW_ANSI_STDIO=0 WIN32_LEAN_AND_MEAN
  _WIN32_WINNT=0x0501 WINVER=0x0501 _WIN32_IE=0x0500 NOMINMAX)
target_compile_options(zsfx-stub PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZSFX_STUB_CXX_FLAGS}>)
set_source_files_properties(src/resources/stub.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/resources/stub.manifest;${CMAKE_SOURCE_DIR}/src/resources/resource_ids.h;${CMAKE_SOURCE_DIR}/src/resources/mnicon.ico;${CMAKE_SOURCE_DIR}/src/resources/pwd.ico;${CMAKE_SOURCE_DIR}/src/resources/urlhand.cur")
target_include_directories(zsfx-stub PRIVATE src/resources)
target_link_options(zsfx-stub PRIVATE -s -Wl,--gc-sections -static-libgcc -static-libstdc++
  -Wl,--no-insert-timestamp)
# Four sections with file bytes instead of six (cmake/stub.ld).
target_link_options(zsfx-stub PRIVATE "-Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub.ld")
set_target_properties(zsfx-stub PROPERTIES LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/stub.ld")
# The linker's map of what it kept, for `make size` (scripts/size-report.py).
target_link_options(zsfx-stub PRIVATE "-Wl,-Map=${CMAKE_BINARY_DIR}/${ZSFX_STUB_NAME}.map")
# Our own entry point instead of the compiler's start-up files, which would
# not fit the size window (src/app/main_win32.cpp). C symbols of i686
# carry a leading underscore.
if(ZSFX_ARCH STREQUAL "x86")
  set(ZSFX_ENTRY _zsfxEntry)
else()
  set(ZSFX_ENTRY zsfxEntry)
endif()
target_link_options(zsfx-stub PRIVATE -nostartfiles "-Wl,-e,${ZSFX_ENTRY}")
target_link_libraries(zsfx-stub PRIVATE comctl32 comdlg32 shell32 ole32 advapi32 gdi32 user32 kernel32)

# The import directory that the layout of cmake/stub.ld leaves for us to set.
add_custom_command(TARGET zsfx-stub POST_BUILD
  COMMAND python3 "${CMAKE_SOURCE_DIR}/cmake/import-directory.py" "$<TARGET_FILE:zsfx-stub>"
          "${CMAKE_BINARY_DIR}/${ZSFX_STUB_NAME}.map"
  COMMAND python3 "${CMAKE_SOURCE_DIR}/cmake/compact-headers.py" "$<TARGET_FILE:zsfx-stub>"
  VERBATIM)

# The block search window starts at 30000 and ends at 62759 (x86) or 70951
# (x64): pad a smaller stub, refuse a larger one.
if(ZSFX_ARCH STREQUAL "x86")
  set(ZSFX_MAX_STUB_SIZE 62759)
else()
  set(ZSFX_MAX_STUB_SIZE 70951)
endif()
add_custom_command(TARGET zsfx-stub POST_BUILD
  COMMAND sh "${CMAKE_SOURCE_DIR}/cmake/stub-size.sh" "$<TARGET_FILE:zsfx-stub>" ${ZSFX_MAX_STUB_SIZE}
  VERBATIM)

# A library that the wine tests plant beside a self-extractor under the name
# of a system library (tests/wine/test_dll_loading.sh).
add_library(zsfx-planted-dll SHARED tests/wine/planted/marker_dll.cpp)
set_target_properties(zsfx-planted-dll PROPERTIES
  OUTPUT_NAME "RICHED32" PREFIX "" SUFFIX ".DLL"
  RUNTIME_OUTPUT_DIRECTORY "${ZSFX_BIN_DIR}/planted-${ZSFX_ARCH}"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/planted")
target_compile_definitions(zsfx-planted-dll PRIVATE WIN32_LEAN_AND_MEAN)
target_link_options(zsfx-planted-dll PRIVATE -s -static-libgcc)

if(ZSFX_ARCH STREQUAL "x64")
  # The engine with its Win32 seam, for rig programs that drive it directly.
  file(GLOB ZSFX_RIG_ENGINE_SOURCES CONFIGURE_DEPENDS src/engine/*.cpp
    src/platform/files_win32.cpp src/platform/platform_win32.cpp)
  list(FILTER ZSFX_RIG_ENGINE_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
  add_library(zsfx-rig-engine STATIC ${ZSFX_RIG_ENGINE_SOURCES})
  target_include_directories(zsfx-rig-engine PUBLIC ${ZSFX_INCLUDE_DIRS})
  target_compile_definitions(zsfx-rig-engine PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)

  file(GLOB ZSFX_RIG_SOURCES CONFIGURE_DEPENDS tests/wine/*.cpp)
  foreach(src ${ZSFX_RIG_SOURCES})
    get_filename_component(name "${src}" NAME_WE)
    add_executable(zsfx-${name} ${src})
    set_target_properties(zsfx-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZSFX_BIN_DIR}")
    target_compile_definitions(zsfx-${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_options(zsfx-${name} PRIVATE -static-libgcc -static-libstdc++ -static)
    if(name MATCHES "^engine")
      target_link_libraries(zsfx-${name} PRIVATE zsfx-rig-engine)
    endif()
    target_link_libraries(zsfx-${name} PRIVATE user32 kernel32 gdi32)
  endforeach()
endif()
