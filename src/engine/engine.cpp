#include "engine.h"

namespace engine {

int engine_begin(const char*, const char*) { return 1; }
int engine_end(const char*, const char*) { return 1; }

}  // namespace engine
