// Fuzzes the game-file line parser of the rules benchmarks: any bytes give either a game
// whose points lie on the board or a refusal with a reason, and a game parsed, written
// and parsed again is the same game.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "go_game_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    const unsigned n = 2 + data[0] % 30;
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    vexo::bench::GoFileGame game, again;
    std::string error;
    if (!vexo::bench::ParseGoGameLine(line, n, game, error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    for (const vexo::bench::GoFileMove& m : game) {
        if ((m.side != 1 && m.side != 2) || (!m.pass && (m.x >= n || m.y >= n))) {
            std::abort();
        }
    }
    if (!vexo::bench::ParseGoGameLine(vexo::bench::FormatGoGameLine(game), n, again, error) ||
        again.size() != game.size()) {
        std::abort();
    }
    for (size_t i = 0; i < game.size(); ++i) {
        if (again[i].side != game[i].side || again[i].pass != game[i].pass ||
            (!game[i].pass && (again[i].x != game[i].x || again[i].y != game[i].y))) {
            std::abort();
        }
    }
    return 0;
}
