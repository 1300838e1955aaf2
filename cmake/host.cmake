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
target_link_libraries(zsfx-builder PUBLIC zsfx-core)
target_compile_definitions(zsfx-builder PRIVATE ZSFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_executable(zsfx tools/zsfx/main.cpp)
target_link_libraries(zsfx PRIVATE zsfx-builder)
set_target_properties(zsfx PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZSFX_BIN_DIR}")

enable_testing()
add_subdirectory(tests)
