// The game session's handicap tables and undo requests.
#include <algorithm>
#include <string>

#include "common/game_session.h"
#include "vexo/game/handicap.h"

using namespace vexo::game;

namespace vexo::app {

// Sends the requests for handicap tables and taken-back moves, and applies the server's answers to
// the session's state. A request goes out only after the extension check and the connection or
// game check pass; ReceivePlayerFeature handles what comes back. undoOffer_ joins the two
// directions: an offer sets it, and an answer or a result clears it. After an agreed undo, wait_
// is set to TurnWait::kPosition until a new position comes. StoneNumbers works out move numbers
// from played_ and board_ without changing either.
void GameSession::CreateWithHandicap(unsigned size, unsigned side, int32_t komi, uint32_t mainS,
                                     uint32_t periodS, uint32_t periods, unsigned handicap) {
    // Tested before the extension, so a game without handicap does not depend on it.
    if (handicap == 0) {
        CreateWithTerms(size, side, komi, mainS, periodS, periods);
        return;
    }
    if (!NeedExtension(kExtHandicap, "handicap games") || !NeedConnection())
        return;
    if (!IsValidHandicap(size, handicap)) {
        Error("a handicap is 2 to 9 stones, on 9, 13 or 19 lines");
        return;
    }
    if (std::string why = CannotSit(true, 0); !why.empty()) {
        Error(why);
        return;
    }
    // Stored only once the checks have passed, so a refused request leaves the earlier komi_
    // alone.
    komi_ = komi;
    SendExtRecord(kMsgCreateHandicap, EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, size, side, komi,
                                                            mainS, periodS, periods, handicap});
}

void GameSession::AskUndo() {
    if (!NeedExtension(kExtUndo, "taking moves back") || !NeedGame(true))
        return;
    SendExtRecord(kMsgUndoRequest, EXT_UNDO_T{kMsgUndoRequest, gameId_, 0, 0});
}

void GameSession::AnswerUndo(bool accept) {
    if (!NeedExtension(kExtUndo, "taking moves back") || !NeedGame(true))
        return;
    // Zero means that no offer is open.
    if (undoOffer_ == 0) {
        Error("your opponent has not asked to take a move back");
        return;
    }
    SendExtRecord(kMsgUndoAnswer,
                  EXT_UNDO_T{kMsgUndoAnswer, gameId_, undoOffer_, accept ? 1u : 0u});
    // Cleared once sent, so a second call gets the error above instead of sending a second answer.
    undoOffer_ = 0;
    // Yes: the position changes under us; nothing is played until the server's comes.
    if (accept)
        wait_ = TurnWait::kPosition;
}

std::vector<uint16_t> GameSession::StoneNumbers() const {
    const unsigned n = board_.Size();
    // Row by row: on 19 lines, x 3 and y 2 is index 3 + 2 * 19 = 41. Zero means no number.
    std::vector<uint16_t> numbers(size_t(n) * n, 0);
    // Goes in playing order, so a point played again after a capture ends with the later number.
    // Numbers start at 1 and stop at 65535.
    for (size_t i = 0; i < played_.size(); ++i) {
        const PlayedMove& mv = played_[i];
        if (mv.x < n && mv.y < n)
            numbers[mv.x + size_t(mv.y) * n] = uint16_t(std::min<size_t>(i + 1, 65535));
    }
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            // Stones set without a move, such as the handicap ones, have no entry in played_ and
            // stay at 0 too.
            if (board_.Get(x, y) == 0)
                numbers[x + size_t(y) * n] = 0;  // taken since
        }
    }
    return numbers;
}

// True means the type belongs here, even when the record is too short or names another game; false
// leaves the message to the caller.
bool GameSession::ReceivePlayerFeature(const ServerMessage& m) {
    switch (m.type) {
        case kMsgHandicap: {
            const auto h = m.As<EXT_HANDICAP_T>();
            if (m.data.size() < EXT_HANDICAP_T::kWireSize)
                return true;
            // A repeat of the same handicap changes nothing and is not announced twice. The test
            // against 0 keeps a record without a game from matching a session without one.
            if (h.gameId == gameId_ && h.gameId != 0 && handicap_ != h.stones &&
                IsValidHandicap(board_.Size(), h.stones) && h.stones != 0) {
                handicap_ = h.stones;
                // The stones stand before the first move; a snapshot that follows shows them
                // too.
                const bool fresh = played_.empty();
                // Once moves have been played the board is left alone: setting the stones again
                // could bring back captured ones.
                if (fresh) {
                    for (const GoPoint& p : HandicapPoints(board_.Size(), h.stones))
                        board_.Set(p.x, p.y, GO_SIDE_BLACK);
                    // The server's next turn (34) names white without a move before it.
                    toMove_ = GO_SIDE_WHITE;
                }
                sgf_.SetHandicap(h.stones);
                Say("handicap: " + std::to_string(h.stones) + " black stones; white moves first");
                if (fresh && IsPlaying())
                    NoteBoard();
            }
            return true;
        }
        case kMsgLobbyHandicaps:
            return true;  // for programs that show the lobby as a table
        case kMsgUndoOffer: {
            const auto u = m.As<EXT_UNDO_T>();
            if (m.data.size() < EXT_UNDO_T::kWireSize || u.gameId != gameId_ || !IsPlaying())
                return true;
            undoOffer_ = u.moveNumber;
            Say("your opponent asks to take back move " + std::to_string(u.moveNumber) +
                " (accept-undo or decline-undo)");
            return true;
        }
        case kMsgUndoResult: {
            const auto u = m.As<EXT_UNDO_T>();
            if (m.data.size() < EXT_UNDO_T::kWireSize)
                return true;
            if (u.gameId == gameId_) {
                // The offer is settled either way. A refusal brings no new position, so a wait for
                // one has to end here or play would stay blocked.
                undoOffer_ = 0;
                // Taken back: the server's position (102) follows at once.
                if (u.answer == 1)
                    wait_ = TurnWait::kPosition;
                else if (wait_ == TurnWait::kPosition)
                    wait_ = TurnWait::kNone;
                Say(u.answer == 1
                        ? "move " + std::to_string(u.moveNumber) + " is taken back"
                        : "taking back move " + std::to_string(u.moveNumber) + " was declined");
            } else if (u.gameId == observing_ && u.answer == 1) {
                // A watched table only gets a line of text; undoOffer_ and wait_ belong to the
                // player's own game.
                Say("table " + std::to_string(u.gameId) + ": move " + std::to_string(u.moveNumber) +
                    " is taken back");
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace vexo::app
