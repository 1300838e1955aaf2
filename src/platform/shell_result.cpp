// What the shell's old result codes mean, as system error codes.
#include "shell.h"

namespace platform {

namespace {

// The shell's old results that are no system error code of the same value,
// and the system error code each stands for.
constexpr uintptr_t SHELL_RESULT_OUT_OF_MEMORY = 0;
constexpr uintptr_t FIRST_OWN_SHELL_RESULT = 26;  // SE_ERR_SHARE
constexpr uintptr_t LAST_SHELL_RESULT = 32;       // SE_ERR_DLLNOTFOUND
constexpr uint16_t SYSTEM_NOT_ENOUGH_MEMORY = 8;
constexpr uint16_t SYSTEM_SHARING_VIOLATION = 32;
constexpr uint16_t SYSTEM_NO_ASSOCIATION = 1155;
constexpr uint16_t SYSTEM_DDE_FAIL = 1156;
constexpr uint16_t SYSTEM_DLL_NOT_FOUND = 1157;

// Results 26 to 32, in order.
constexpr uint16_t OWN_SHELL_RESULT_ERRORS[] = {
    SYSTEM_SHARING_VIOLATION,  // 26 SE_ERR_SHARE
    SYSTEM_NO_ASSOCIATION,     // 27 SE_ERR_ASSOCINCOMPLETE
    SYSTEM_DDE_FAIL,           // 28 SE_ERR_DDETIMEOUT
    SYSTEM_DDE_FAIL,           // 29 SE_ERR_DDEFAIL
    SYSTEM_DDE_FAIL,           // 30 SE_ERR_DDEBUSY
    SYSTEM_NO_ASSOCIATION,     // 31 SE_ERR_NOASSOC
    SYSTEM_DLL_NOT_FOUND,      // 32 SE_ERR_DLLNOTFOUND
};
static_assert(sizeof OWN_SHELL_RESULT_ERRORS / sizeof *OWN_SHELL_RESULT_ERRORS ==
                  LAST_SHELL_RESULT - FIRST_OWN_SHELL_RESULT + 1,
              "one system error per result from 26 to 32");

}  // namespace

uint32_t shellResultError(uintptr_t result) {
    if (result == SHELL_RESULT_OUT_OF_MEMORY) return SYSTEM_NOT_ENOUGH_MEMORY;
    if (result < FIRST_OWN_SHELL_RESULT || result > LAST_SHELL_RESULT) return static_cast<uint32_t>(result);
    return OWN_SHELL_RESULT_ERRORS[result - FIRST_OWN_SHELL_RESULT];
}

}  // namespace platform
