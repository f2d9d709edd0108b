// The game session's side of the server's archive: asking for the history of finished
// games and for one game's record, and noting the answers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/game_session.h"

using namespace vexo::game;

namespace vexo::app {

namespace {

// Queries the archive and turns its records into text. History and FetchGame check the extension
// and their arguments before sending. OnHistory and OnFetched raise archiveAnswers_ only for a
// message that decodes; a list is printed through ArchiveLine, and a game's record is kept in
// fetchedSgf_. Points drops the sign, so -65 becomes "6.5" and 70 becomes "7", and a caller that
// needs a minus writes it itself.
std::string Points(int32_t tenths) {
    const int32_t a = tenths < 0 ? -tenths : tenths;
    std::string s = std::to_string(a / 10);
    if (a % 10 != 0) {
        // Appended piece by piece: GCC 12 warns falsely on a "+" chain here in Release.
        s += '.';
        s += char('0' + a % 10);
    }
    return s;
}

// "B+R", "W+T", "B+3.5", "draw", "abandoned".
std::string Result(const EXT_HISTORY_ENTRY_T& e) {
    // The reason is tested before the winner, so a game without an ending is not shown as a draw.
    if (e.reason == kEndNone)
        return "abandoned";
    if (e.winner == GO_SIDE_NONE)
        return "draw";
    const std::string who = e.winner == GO_SIDE_BLACK ? "B+" : "W+";
    if (e.reason == kEndResign)
        return who + "R";
    if (e.reason == kEndTime)
        return who + "T";
    return who + Points(e.margin);
}

// Gives the time in UTC; text starts empty, so a time that gmtime_r cannot convert yields an empty
// string.
std::string When(uint32_t unixS) {
    const std::time_t t = std::time_t(unixS);
    std::tm utc{};
    char text[32] = "";
    if (gmtime_r(&t, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return text;
}

}  // namespace

std::string ArchiveLine(const EXT_HISTORY_ENTRY_T& g) {
    char line[96];
    // The minus is written apart because Points gives only the size: a komi of -65 prints as
    // "-6.5".
    std::snprintf(line, sizeof line, "#%u  %s  %ux%u  komi %s%s  %s  ", g.archiveId,
                  When(g.startS).c_str(), g.size, g.size, g.komi < 0 ? "-" : "",
                  Points(g.komi).c_str(), Counted(g.moves, "move", "moves").c_str());
    // The names are added outside the fixed buffer and measured with strnlen, since a name that
    // fills its field has no NUL.
    return line + std::string(g.blackName, strnlen(g.blackName, kNameBytes)) + " (black) - " +
           std::string(g.whiteName, strnlen(g.whiteName, kNameBytes)) + " (white)  " + Result(g);
}

void GameSession::History(const std::string& player, uint32_t beforeId, uint32_t count) {
    if (!NeedExtension(kExtArchive, "an archive of games"))
        return;
    // The count is pulled into range instead of refused: 0 asks for 1 entry.
    EXT_HISTORY_REQ_T q{kMsgHistory, beforeId, std::clamp(count, 1u, kMaxHistoryEntries), {}};
    // An empty name passes this test, unlike in Rank.
    if (player.size() >= kNameBytes || !IsCleanUtf8(player.data(), player.size())) {
        Error("not a player's name: " + player);
        return;
    }
    SetName(q.player, player.c_str());
    SendExtRecord(kMsgHistory, q);
}

void GameSession::FetchGame(uint32_t archiveId) {
    if (!NeedExtension(kExtArchive, "an archive of games"))
        return;
    if (archiveId == 0) {
        Error("archived games are numbered from 1");
        return;
    }
    SendExtRecord(kMsgFetchGame, EXT_FETCH_REQ_T{kMsgFetchGame, archiveId});
}

void GameSession::OnHistory(const ServerMessage& m) {
    std::vector<EXT_HISTORY_ENTRY_T> games;
    bool more = false;
    if (!DecodeHistory(m.data.data(), m.data.size(), games, more))
        return;  // not believed: nothing counts as an answer
    ++archiveAnswers_;
    if (games.empty()) {
        Say("no archived games");
        return;
    }
    std::string text = "archived games (newest first):";
    for (const EXT_HISTORY_ENTRY_T& g : games)
        text += "\n  " + ArchiveLine(g);
    if (more)
        text += "\n  (older games follow: history PLAYER FROM with FROM the last number)";
    Say(text);
}

void GameSession::OnFetched(const ServerMessage& m) {
    uint32_t id = 0;
    bool found = false;
    std::string sgf;
    if (!DecodeFetched(m.data.data(), m.data.size(), id, found, sgf))
        return;
    ++archiveAnswers_;
    // A failed fetch clears the record, so an earlier game cannot be taken for the answer.
    fetchedSgf_ = found ? std::move(sgf) : std::string();
    if (!found)
        Error("there is no archived game #" + std::to_string(id));
}

}  // namespace vexo::app
