# zsfx.exe: the zsfx tool for 64-bit Windows, from the Linux tool's sources.
#
# The tool and the engine's host seams are written against POSIX; on
# Windows tools/zsfx/win32/posix.h (included in front of every source) puts
# those calls on the wide Windows calls, with UTF-8 paths throughout, and
# tools/zsfx/win32/shim stands in for the POSIX headers Windows lacks.
# libdeflate, liblzma and libpng come from Debian's source packages, built by
# scripts/setup.sh into ZSFX_DEPS_PREFIX; zlib is Debian's mingw package;
# toml++ and nlohmann-json are Debian's headers.

set(ZSFX_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/x86_64-w64-mingw32" CACHE PATH
    "Where scripts/setup.sh installs libdeflate, liblzma and libpng for mingw")
foreach(lib deflate lzma png)
  if(NOT EXISTS "${ZSFX_DEPS_PREFIX}/lib/lib${lib}.a")
    message(FATAL_ERROR "lib${lib}.a for mingw is missing from ${ZSFX_DEPS_PREFIX} (make setup builds it)")
  endif()
endforeach()

# Debian's header-only libraries, without the rest of the host's /usr/include
# (its C library headers would stand in front of mingw's).
set(ZSFX_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${ZSFX_HOST_HEADERS}")
foreach(dir toml++ nlohmann)
  file(CREATE_LINK "/usr/include/${dir}" "${ZSFX_HOST_HEADERS}/${dir}" SYMBOLIC)
endforeach()

file(GLOB ZSFX_TOOL_SOURCES CONFIGURE_DEPENDS tools/zsfx/*.cpp)
list(FILTER ZSFX_TOOL_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
file(GLOB ZSFX_TOOL_WIN32_SOURCES CONFIGURE_DEPENDS tools/zsfx/win32/*.cpp)
add_executable(zsfx ${ZSFX_CORE_SOURCES} ${ZSFX_POSIX_SOURCES} ${ZSFX_TOOL_SOURCES} ${ZSFX_TOOL_WIN32_SOURCES})
target_include_directories(zsfx BEFORE PRIVATE "${CMAKE_SOURCE_DIR}/tools/zsfx/win32/shim")
target_include_directories(zsfx PRIVATE ${ZSFX_INCLUDE_DIRS} "${CMAKE_SOURCE_DIR}/tools"
  "${ZSFX_DEPS_PREFIX}/include" "${ZSFX_HOST_HEADERS}")
target_compile_options(zsfx PRIVATE -Wall -Wextra
  "SHELL:-include ${CMAKE_SOURCE_DIR}/tools/zsfx/win32/posix.h")
target_compile_definitions(zsfx PRIVATE
  _FILE_OFFSET_BITS=64 _POSIX_THREAD_SAFE_FUNCTIONS=200112L __USE_MINGW_ANSI_STDIO=1
  WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
  LZMA_API_STATIC TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=1
  ZSFX_STUB_LZMA=$<BOOL:${ZSFX_STUB_LZMA}> ZSFX_STUB_ZIP64=$<BOOL:${ZSFX_STUB_ZIP64}>
  ZSFX_VERSION="${ZSFX_VERSION}")
# One program, no DLL beside it: the C++ run-time and the threads are linked in.
target_link_options(zsfx PRIVATE -static -municode -s)
target_link_directories(zsfx PRIVATE "${ZSFX_DEPS_PREFIX}/lib")
target_link_libraries(zsfx PRIVATE deflate lzma png z)
set_target_properties(zsfx PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZSFX_BIN_DIR}")
