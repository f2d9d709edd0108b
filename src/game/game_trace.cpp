/*
 * Prints diagnostics to stderr if VEXO_DEBUG_TRACE is set, which is checked only on the first
 * call.
 */
#include "game/game_trace.h"

#include <cstdio>
#include <cstdlib>

namespace vexo::game {

void GameTrace(const char* file, int line, const char* text) {
    static const bool enabled = std::getenv("VEXO_DEBUG_TRACE") != nullptr;
    if (enabled)
        std::fprintf(stderr, "%s(%d): %s", file, line, text);
}

}  // namespace vexo::game
