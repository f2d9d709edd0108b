// vexo-board's script reader on any bytes; what it accepts is replayed as input into a
// board app on a headless window, half the time in a game of 9 lines (the board's clicks,
// keys and buttons) and half the time in the lobby.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board_app.h"
#include "board/board_script.h"
#include "vexo/game/protocol.h"

namespace {

vexo::board::AppOptions Options() {
    vexo::board::AppOptions o;
    o.host = "localhost";
    o.name = "fuzz";
    o.sgfPath = "/dev/null";  // S saves nowhere
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexo::game;
    std::vector<vexo::board::BoardStep> steps;
    std::string error;
    if (!vexo::board::ParseBoardScript(std::string(reinterpret_cast<const char*>(data), size),
                                       steps, error)) {
        return 0;
    }
    vexo::platform::CHostLoop loop;
    vexo::platform::CHeadlessWindow window(400, 360);
    vexo::board::BoardApp app(&loop, &window, Options());
    app.Session().Connected();
    app.Session().Hello("fuzz");
    if (size % 2 == 0) {
        app.Receive(vexo::app::ServerMessage::Of(
            kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9}));
        app.Receive(
            vexo::app::ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, GO_SIDE_BLACK}));
    }
    size_t budget = 256;  // events per input: keeps each run short
    for (const auto& step : steps) {
        for (const auto& e : step.events) {
            if (budget-- == 0) {
                return 0;
            }
            app.Input(e);
        }
    }
    return 0;
}
