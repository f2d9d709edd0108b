// Diagnostic trace of the game subsystem: the platform's debug output is standard error
// here, written only when the environment variable VEXO_DEBUG_TRACE is set, so a busy
// server does not fill its console.
#pragma once

namespace vexo::game {

void GameTrace(const char* file, int line, const char* text);

}  // namespace vexo::game

#define VEXO_GAME_TRACE(text) ::vexo::game::GameTrace("game/weiqiserver", __LINE__, text)
