# The Linux host build: the portable core, the zsfx tool and the tests.

option(ZSFX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZSFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

add_library(zsfx-core STATIC ${ZSFX_CORE_SOURCES} ${ZSFX_POSIX_SOURCES})
target_include_directories(zsfx-core PUBLIC ${ZSFX_INCLUDE_DIRS})

# The builder side (language files, block writers, commands) as a library, so
# that the tests build their fixtures with the same code the tool uses.
file(GLOB ZSFX_TOOL_SOURCES CONFIGURE_DEPENDS tools/zsfx/*.cpp)
list(FILTER ZSFX_TOOL_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(zsfx-builder STATIC ${ZSFX_TOOL_SOURCES})
target_include_directories(zsfx-builder PUBLIC "${CMAKE_SOURCE_DIR}/tools")
# Debian's libraries, for the tool only: libdeflate and liblzma compress, toml++ reads
# the build's config file, nlohmann-json writes inspect's JSON, libpng reads
# and writes the PNG frames of an author's icon.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
# zlib streams the Deflate of files too large to hold whole (libdeflate
# compresses a whole buffer at once).
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(zsfx-builder PUBLIC zsfx-core PkgConfig::LIBDEFLATE PkgConfig::LIBLZMA PkgConfig::TOMLPLUSPLUS
  PkgConfig::ZLIB PkgConfig::LIBPNG nlohmann_json::nlohmann_json)

# The language files where zsfx looks for them, share/zsfx/lang beside its
# bin folder, as in an installation.
file(GLOB ZSFX_LANGUAGE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/lang/*.txt")
foreach(language ${ZSFX_LANGUAGE_FILES})
  get_filename_component(name "${language}" NAME)
  configure_file("${language}" "${ZSFX_BIN_DIR}/../share/zsfx/lang/${name}" COPYONLY)
endforeach()
# Whether the stubs built beside this tool decode LZMA (zsfx build warns if
# not) and read ZIP64 archives (zsfx build refuses to write one if not).
target_compile_definitions(zsfx-builder PRIVATE ZSFX_STUB_LZMA=$<BOOL:${ZSFX_STUB_LZMA}>
  ZSFX_STUB_ZIP64=$<BOOL:${ZSFX_STUB_ZIP64}>)
add_executable(zsfx tools/zsfx/main.cpp)
target_link_libraries(zsfx PRIVATE zsfx-builder)
target_compile_definitions(zsfx PRIVATE ZSFX_VERSION="${ZSFX_VERSION}")
set_target_properties(zsfx PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZSFX_BIN_DIR}")

enable_testing()
add_subdirectory(tests)
