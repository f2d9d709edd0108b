// The game session: sequences of actions and server messages, and the notes, requests and
// state they leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/game_session.h"
#include "vexo/core/event.h"

using namespace vexo::game;
using vexo::app::GameSession;
using vexo::app::Note;
using vexo::app::ServerMessage;
using vexo::app::SessionEvent;

namespace {

using Step = std::function<void(GameSession&)>;

// The message is captured by value, so the step owns its copy and can be built from a temporary,
// stored in a vector and run later.
Step Msg(ServerMessage m) {
    return [m](GameSession& s) { s.Receive(m); };
}
Step Connected() {
    return [](GameSession& s) { s.Connected(); };
}
// The pointer itself is captured, not the text, so the name must outlive the step. The callers
// pass string literals, which last for the whole program.
Step Hello(const char* name) {
    return [name](GameSession& s) { s.Hello(name); };
}
Step Create(unsigned size, unsigned side) {
    return [=](GameSession& s) { s.Create(size, side); };
}
Step Join(unsigned table) {
    return [=](GameSession& s) { s.Join(table); };
}
Step Play(unsigned x, unsigned y) {
    return [=](GameSession& s) { s.Move(x, y); };
}
// Takes a member pointer so that actions without arguments, such as List, Pass, Count and Leave,
// need no factory of their own. The parentheses around s.*action are required, since a call binds
// tighter than .* does.
Step Act(void (GameSession::*action)()) {
    return [action](GameSession& s) { (s.*action)(); };
}

// A check between steps: `what` has not happened yet.
Step NotYet(SessionEvent what) {
    // The check runs at its place in the list, with the session as the earlier steps left it. A
    // check after the last step could not see that an event came too early.
    return [what](GameSession& s) { EXPECT_FALSE(s.Happened(what)); };
}

// The arguments are in a different order from the record's fields: table and side come first here,
// while the record takes size, side, then table. Both are plain unsigned numbers, so a swap would
// compile without complaint.
Step Created(unsigned table, unsigned side, unsigned size = 9) {
    return Msg(ServerMessage::Of(
        kMsgCreateGameRsp, EVENT_CREATE_GAME_RSP_T{kMsgCreateGameRsp, size, side, 1, table, 0}));
}
// Only the joiner's side is given and the owner's is derived as the other one, so the two can't
// clash. The joiner is always player 2 and the owner player 1, which is why the expected note
// reads "bob (player 2)".
Step Offer(unsigned table, const char* name, unsigned joinerSide) {
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    j.joinerSide = joinerSide;
    j.ownerSide = joinerSide == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    SetName(j.name, name);
    j.gameId = table;
    j.joinerId = 2;
    j.ownerId = 1;
    return Msg(ServerMessage::Of(kMsgJoinGame, j));
}
Step Start(unsigned table, unsigned side, unsigned size = 9) {
    return Msg(ServerMessage::Of(kMsgStartGame,
                                 EVENT_START_GAME_T{kMsgStartGame, 1, 1, table, side, size}));
}
// Announces whose turn is next. For a move the server sends this first and the move itself (Moved)
// second, so tests that play a move list Turn before Moved.
Step Turn(unsigned side) {
    return Msg(ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, side}));
}
// The table defaults to 2, the one InGame() starts, so a sequence built on InGame() can leave it
// out.
Step Moved(unsigned side, unsigned x, unsigned y, unsigned table = 2) {
    return Msg(ServerMessage::Of(kMsgMoveChessMade,
                                 EVENT_MOVE_CHESS_T{kMsgMoveChessMade, side, x, y, 0, table, 0}));
}
Step Passed(unsigned side, unsigned table = 2) {
    return Msg(ServerMessage::Of(kMsgPlayerPass, EVENT_PLAYER_PASS_T{0, 0, side, table}));
}
// Leaving, disconnecting and the reply to our own exit share one record, so the type is a
// parameter. It goes in twice, as the message's type and as the record's first field.
Step Notice(unsigned type, unsigned table, unsigned player) {
    return Msg(ServerMessage::Of(type, EVENT_GAME_NOTICE_T{type, table, player}));
}
// An information reply; `black` and `white` are names, null for a free seat.
Step InfoReply(unsigned table, bool found, const char* black = nullptr,
               const char* white = nullptr) {
    // The record's three pointers stay null. The table and players travel in the message's own
    // game, black and white members, which are filled in below when the table is found. The result
    // byte is 0 for found and 1 for not found.
    ServerMessage m = ServerMessage::Of(
        kMsgInfoGameRsp,
        EVENT_INFO_GAME_UI_T{
            kMsgInfoGameRsp, table, uint8_t(found ? 0 : 1), {}, nullptr, nullptr, nullptr});
    if (found) {
        // A seat's player id is 0 when the seat is free, otherwise 1 for black and 2 for white.
        // InfoReply(2, true) therefore describes a table with two free seats, which is enough
        // where the reply only has to arrive, not to name anyone.
        m.game = GO_INSTANCE_STATE_T{table, black ? 1u : 0u, white ? 2u : 0u, 0, 6};
        auto player = [](unsigned id, const char* name) {
            GO_PLAYER_STATE_T p{};
            p.playerId = id;
            SetName(p.name, name);
            return p;
        };
        // A free seat gets no player record at all, so "no player" and "player without a name"
        // remain different things to the session.
        if (black != nullptr)
            m.black = player(1, black);
        if (white != nullptr)
            m.white = player(2, white);
    }
    return Msg(m);
}
// A capture of the points (x, y) of `side`.
Step Captured(unsigned side, std::vector<std::pair<unsigned, unsigned>> points, unsigned n = 9) {
    // Point (x, y) is bit x + y * n, counted through 32-bit words. On 9 lines (1, 1) is bit 10 of
    // word 0, and (5, 5) is bit 50, which is bit 18 of word 1. n must be the size of the game
    // being played, or the bits name other points.
    EVENT_DRAGON_DEAD_T d{};
    d.side = side;
    for (auto [x, y] : points)
        d.bitmap[(x + y * n) / 32] |= 1u << ((x + y * n) % 32);
    return Msg(ServerMessage::Of(kMsgDragonDead, d));
}
Step CountResult(unsigned black, unsigned white) {
    // Makes bitmaps with the wanted number of set bits; where they lie doesn't matter to the
    // tests. White starts at bit 40 to keep clear of black's, so black should stay at 40 or below.
    // CountResult(3, 1) sets black bits 0 to 2 and white bit 40, which is bit 8 of word 1.
    EVENT_DIANMU_RESULT_T r{};
    for (unsigned b = 0; b < black; ++b)
        r.black[b / 32] |= 1u << (b % 32);
    for (unsigned w = 0; w < white; ++w)
        r.white[(40 + w) / 32] |= 1u << ((40 + w) % 32);
    return Msg(ServerMessage::Of(kMsgDianMuResult, r));
}

Step ListReply() {
    // The reply is a header followed directly by its table entries, so both are put in one struct
    // and passed on as a single block. The 2 in the header has to match the length of the array.
    struct {
        EVENT_LIST_GAMES_RSP_HDR_T head;
        GO_INSTANCE_STATE_T games[2];
    } list{{kMsgListGamesRsp, 2}, {{2, 1, 0, 0, 5}, {3, 4, 5, 0, 6}}};
    return Msg(ServerMessage::Of(kMsgListGamesRsp, list));
}

// Registered as alice, playing black at table 2 on 9 lines, with the names request of the
// start already answered.
std::vector<Step> InGame(unsigned side = GO_SIDE_BLACK) {
    // The reply names alice as black and bob as white whichever side is asked for. With
    // GO_SIDE_WHITE the session plays white, yet the board line still shows alice as black,
    // because the names come from the reply.
    return {Connected(), Hello("alice"), Start(2, side), InfoReply(2, true, "alice", "bob")};
}
// The first list is taken by value and extended, so the caller's list is untouched and a fresh
// InGame() can be moved straight in.
std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Turns a note into one comparable string. The prefix on errors lets a case tell an error from an
// ordinary note with the same words, and boards are cut down to their last line so that the cases
// needn't repeat whole drawings.
std::string Show(const Note& n) {
    switch (n.kind) {
        case Note::kError:
            return "error: " + n.text;
        case Note::kBoard:
            // With no line break in the text rfind gives npos, and npos + 1 wraps to 0, so the
            // whole text is shown.
            return "[board] " + n.text.substr(n.text.rfind('\n') + 1);  // just the turn line
        default:
            return n.text;
    }
}

// One scenario: the steps to run, and what must come out of them. Notes and requests are compared
// as complete lists in order, so an unexpected extra one fails the case just as a missing one
// does.
struct Case {
    const char* name;
    std::vector<Step> steps;
    // An index into steps, counted from 0. kSetUp skips the four steps of InGame(), and kSetUp + 6
    // skips six more. In the case of the older fence that leaves just the final reply, which must
    // produce nothing.
    size_t from;  // notes and requests are kept from this step on
    std::vector<std::string> notes;
    std::vector<unsigned> requests;  // event types of the requests, in order
    // Optional, and run after the last step, when the notes and requests have already been taken.
    // What it finds in those queues is therefore what it caused itself.
    std::function<void(GameSession&)> check = nullptr;
};

// Has to change together with InGame(). If a step is added there and not here, its notes and
// requests show up in every case that starts from kSetUp.
constexpr size_t kSetUp = 4;  // the steps of InGame()

}  // namespace

TEST(GameSession, SequencesOfActionsAndMessages) {
    const std::string kLost = "error: the connection to the server is lost";
    // Playing a move sends two requests: the move, and an information request that serves as a
    // fence. The server answers in order, so a fence reply that arrives while the move is still
    // unconfirmed means the move was refused. If the confirmation came first, the reply says
    // nothing. A reply that belongs to an earlier move must not judge a later one, which has its
    // own fence still on the way.
    const Case cases[] = {
        {"nothing works before connecting",
         {Hello("alice"), Act(&GameSession::List)},
         0,
         {"error: not connected (use connect HOST PORT)",
          "error: not connected (use connect HOST PORT)"},
         {}},
        {"one name per connection",
         {Connected(), Hello("alice"), Hello("bob")},
         0,
         {"registered as alice", "error: already registered as alice (one name per connection)"},
         {kMsgHello}},
        {"a table needs a name first",
         {Connected(), Create(9, GO_SIDE_BLACK)},
         0,
         {"error: register first (hello NAME)"},
         {}},
        {"the owner's side: create, a second create refused, offer, accept once",
         {Connected(), Hello("alice"), Create(9, GO_SIDE_BLACK), Created(2, GO_SIDE_BLACK),
          Create(9, GO_SIDE_BLACK), Offer(2, "bob", GO_SIDE_WHITE),
          [](GameSession& s) { s.Answer(true); }, [](GameSession& s) { s.Answer(false); }},
         0,
         {"registered as alice",
          "table 2 created (9 lines, you play black); waiting for an opponent",
          "error: you are already at table 2 (leave it first)",
          "bob (player 2) asks to join table 2 as white: accept or decline?", "offer accepted",
          "error: nobody has asked to join your table"},
         {kMsgHello, kMsgCreateGame, kMsgJoinGameRsp},
         [](const GameSession& s) {
             // The table number from the create reply stays in force after the offer is answered.
             EXPECT_EQ(s.GameId(), 2u);
             // Happened() is not a plain history: the offer did arrive, but once it has been
             // answered there is none left to wait for.
             EXPECT_FALSE(s.Happened(SessionEvent::kOffer));
         }},
        {"a start draws the board and asks for the names; black moves first",
         {Connected(), Hello("alice"), Start(2, GO_SIDE_BLACK)},
         0,
         {"registered as alice", "game 2 starts on 9 lines: you play black",
          "[board] your move (black)"},
         {kMsgHello, kMsgInfoGame},
         [](const GameSession& s) {
             // No Turn message was sent in this case, so the start alone must give black the first
             // move.
             EXPECT_TRUE(s.IsMyTurn());
             EXPECT_TRUE(s.Happened(SessionEvent::kStart));
             EXPECT_EQ(s.PlayingSize(), 9u);
         }},
        {"a move waits for its confirmation, then the opponent's 34 and 13",
         Then(InGame(), {Play(2, 2), Play(3, 3), Turn(GO_SIDE_WHITE), Moved(GO_SIDE_BLACK, 2, 2),
                         InfoReply(2, true), Turn(GO_SIDE_BLACK), NotYet(SessionEvent::kTurn),
                         Play(4, 4), Moved(GO_SIDE_WHITE, 5, 5)}),
         kSetUp,
         {"error: your last move is not confirmed yet", "black plays C7", "[board] white to move",
          "error: it is not your turn yet (your opponent's move is still arriving)",
          "white plays F4", "[board] your move (black)"},
         {kMsgMoveChess, kMsgInfoGame},
         [](const GameSession& s) {
             // Turn(black) alone was not enough: the NotYet step and the refused Play(4, 4) show
             // that the turn becomes ours only when white's move has arrived as well. Otherwise we
             // could play on a board that lacks the opponent's stone.
             EXPECT_TRUE(s.IsMyTurn());
             // Rows are counted from the top, while labels count from the bottom: (2, 2) on 9
             // lines is column C, row 9 - 2 = 7, hence "black plays C7". In the same way (5, 5) is
             // F4.
             EXPECT_EQ(s.Board().Get(2, 2), GO_SIDE_BLACK);
             EXPECT_EQ(s.Board().Get(5, 5), GO_SIDE_WHITE);
         }},
        {"a fence answered before the move's messages: the move was refused",
         Then(InGame(), {Play(2, 2), InfoReply(2, true)}),
         kSetUp,
         {"the server refused your move"},
         {kMsgMoveChess, kMsgInfoGame},
         [](const GameSession& s) { EXPECT_TRUE(s.IsMyTurn()); }},
        {"a fence of an older move judges nothing",
         Then(InGame(),
              {Play(2, 2), Turn(GO_SIDE_WHITE), Moved(GO_SIDE_BLACK, 2, 2), Turn(GO_SIDE_BLACK),
               Moved(GO_SIDE_WHITE, 5, 5), Play(3, 3), InfoReply(2, true)}),
         kSetUp + 6,
         {},
         {},
         [](const GameSession& s) { EXPECT_FALSE(s.IsMyTurn()); }},
        {"out of turn, on a stone, or suicide: refused here with a reason",
         // White takes B9 and A8, the neighbours of A9.
         Then(InGame(GO_SIDE_BLACK),
              {Turn(GO_SIDE_WHITE), Play(4, 4), Moved(GO_SIDE_WHITE, 1, 0), Turn(GO_SIDE_BLACK),
               Moved(GO_SIDE_WHITE, 0, 1), Play(1, 0), Play(0, 0)}),
         kSetUp,
         {"error: it is not your turn (white to move)", "white plays B9", "[board] white to move",
          "white plays A8", "[board] your move (black)", "error: B9 is already taken",
          "error: A9 is not a legal move: suicide (the stone would have no liberty)"},
         {}},
        {"nonsense from the server is ignored with a word",
         {Connected(), Start(2, GO_SIDE_BLACK, 28), Start(2, 7, 9), Start(2, GO_SIDE_BLACK),
          Moved(GO_SIDE_WHITE, 40, 2), Moved(7, 3, 3),
          Msg(ServerMessage::Of(kMsgListGamesRsp,
                                EVENT_LIST_GAMES_RSP_HDR_T{kMsgListGamesRsp, 1000}))},
         0,
         {"(ignored a game start with board size 28 and side 2)",
          "(ignored a game start with board size 9 and side 7)",
          "game 2 starts on 9 lines: you play black", "[board] your move (black)",
          "(ignored a move off the board or of no side)",
          "(ignored a move off the board or of no side)", "no tables"},
         {kMsgInfoGame}},
        {"a capture clears the stones and is counted",
         Then(InGame(GO_SIDE_WHITE),
              {Moved(GO_SIDE_WHITE, 0, 0), Captured(GO_SIDE_WHITE, {{0, 0}})}),
         kSetUp,
         {"white plays A9", "[board] black to move", "1 white stone captured"},
         {},
         [](const GameSession& s) { EXPECT_EQ(s.Board().Get(0, 0), 0u); }},
        {"passes: ours is confirmed by the turn change, the opponent's is told",
         Then(InGame(), {Act(&GameSession::Pass), Turn(GO_SIDE_WHITE), Turn(GO_SIDE_BLACK),
                         Passed(GO_SIDE_WHITE)}),
         kSetUp,
         {"you pass", "white passes; your move (black)"},
         {kEventUIPass, kMsgInfoGame},
         [](const GameSession& s) { EXPECT_TRUE(s.IsMyTurn()); }},
        {"a count is told once and waited for once",
         Then(InGame(), {Act(&GameSession::Count), CountResult(3, 1)}),
         kSetUp,
         {"count: black 3, white 1 (black leads by 2, no komi)"},
         {kMsgReqDianMu},
         [](const GameSession& s) { EXPECT_TRUE(s.Happened(SessionEvent::kCount)); }},
        {"the opponent leaves mid-game: the game is abandoned, the next one starts afresh",
         Then(InGame(), {Play(2, 2), Turn(GO_SIDE_WHITE), Moved(GO_SIDE_BLACK, 2, 2),
                         Notice(kMsgPlayerExit, 2, 3), Start(2, GO_SIDE_BLACK)}),
         kSetUp + 3,
         {"your opponent (player 3) left; the game is abandoned; table 2 waits for a new "
          "opponent",
          "game 2 starts on 9 lines: you play black", "[board] your move (black)"},
         {kMsgInfoGame},
         [](const GameSession& s) {
             // The second game has the same table number as the first, so the number can't tell
             // them apart. The opponent's exit must end the old game, or its stone at C7 would
             // still be on the board.
             EXPECT_EQ(s.Board().Get(2, 2), 0u);
             EXPECT_TRUE(s.IsMyTurn());
         }},
        {"a new table after a game that was left starts on an empty board",
         // The create reply names the new table before its start comes: the start must
         // not be taken for the old game going on.
         Then(InGame(),
              {Play(2, 2), Turn(GO_SIDE_WHITE), Moved(GO_SIDE_BLACK, 2, 2),
               Act(&GameSession::Leave), Notice(kMsgExitGameRsp, 2, 1), Create(9, GO_SIDE_BLACK),
               Created(2, GO_SIDE_BLACK), Start(2, GO_SIDE_BLACK)}),
         kSetUp + 3,
         {"you left table 2", "table 2 created (9 lines, you play black); waiting for an opponent",
          "game 2 starts on 9 lines: you play black", "[board] your move (black)"},
         {kMsgExitGame, kMsgCreateGame, kMsgInfoGame},
         [](const GameSession& s) {
             EXPECT_EQ(s.Board().Get(2, 2), 0u);
             // ~0u stands for "no last move". A value left from the old game would make the
             // drawing mark a point where no stone lies.
             EXPECT_EQ(s.Board().LastX(), ~0u);
             EXPECT_TRUE(s.IsMyTurn());
             EXPECT_EQ(s.GetPhase(), GameSession::Phase::kPlaying);
         }},
        {"a disconnected opponent keeps us at the table until we leave",
         Then(InGame(),
              {Notice(kMsgPlayerDisconnect, 2, 3), Create(9, GO_SIDE_BLACK),
               Act(&GameSession::Leave), Notice(kMsgExitGameRsp, 2, 1), Act(&GameSession::Leave)}),
         kSetUp,
         {"your opponent (player 3) disconnected; table 2 waits for a new opponent",
          "error: you are in a game at table 2 (leave it first)", "you left table 2",
          "error: you are not at a table"},
         {kMsgExitGame},
         [](const GameSession& s) {
             // The end is recorded when the opponent drops out in mid-game, and it still stands
             // after we have left the table.
             EXPECT_TRUE(s.Happened(SessionEvent::kEnd));
             EXPECT_TRUE(s.Happened(SessionEvent::kTurn));  // a game ended: nothing to wait for
             EXPECT_FALSE(s.IsPlaying());
         }},
        {"table updates change nothing that is said, ours or the one watched",
         Then(InGame(), {Msg(ServerMessage::Of(kMsgGameUpdated, EVENT_GAME_UPDATED_T{26, 2})),
                         Msg(ServerMessage::Of(kMsgGameUpdated, EVENT_GAME_UPDATED_T{26, 7}))}),
         kSetUp,
         {},
         {}},
        {"the joiner's board line leaves out names not known yet; one prisoner is one",
         {Connected(), Hello("bob"), Start(2, GO_SIDE_WHITE), Turn(GO_SIDE_BLACK),
          Moved(GO_SIDE_WHITE, 0, 0), Captured(GO_SIDE_BLACK, {{1, 1}})},
         2,
         {"game 2 starts on 9 lines: you play white", "[board] black to move", "white plays A9",
          "[board] black to move", "1 black stone captured"},
         {kMsgInfoGame},
         [](GameSession& s) {
             // The runner has already taken the notes of all steps, so the board asked for here is
             // the first and only thing at(0) can find.
             s.ShowBoard();
             const std::string board = s.TakeNotes().at(0).text;
             // No information reply came in this case, so black's name is unknown and left out,
             // while white's is the name bob registered himself. The prisoner comes from the bits
             // of the capture message: no black stone was ever played at (1, 1), yet one is
             // counted.
             EXPECT_NE(board.find("black (X), 0 prisoners; white: bob (O), 1 prisoner\n"),
                       std::string::npos)
                 << board;
         }},
        {"a join is checked by an information request",
         {Connected(), Hello("bob"), Join(77), InfoReply(77, false), Join(3),
          InfoReply(3, true, "ann", "cy")},
         0,
         {"registered as bob", "asked to join table 77; waiting for the owner",
          "error: there is no table 77", "asked to join table 3; waiting for the owner",
          "error: table 3 is full"},
         {kMsgHello, kMsgJoinGame, kMsgInfoGame, kMsgJoinGame, kMsgInfoGame}},
        {"info shows a table and its players",
         {Connected(), [](GameSession& s) { s.Info(2); }, InfoReply(2, true, "alice", nullptr),
          [](GameSession& s) { s.Info(5); }, InfoReply(5, false)},
         0,
         {"table 2: playing; black alice (player 1), white free", "table 5 not found"},
         {kMsgInfoGame, kMsgInfoGame}},
        {"the list names every table's seats",
         {Connected(), Act(&GameSession::List), ListReply()},
         0,
         {"2 tables:", "  table 2: black player 1, white free",
          "  table 3: black player 4, white player 5"},
         {kMsgListGames}},
        {"a lost connection is told, and again for what needs it",
         {Connected(), [](GameSession& s) { s.ConnectionLost(); }, Act(&GameSession::List)},
         0,
         {kLost, kLost},
         {},
         [](GameSession& s) {
             EXPECT_TRUE(s.IsLost());
             EXPECT_FALSE(s.Drain());  // nothing more can come
         }},
        {"a message handled after the connection is lost asks for nothing",
         {Connected(), Hello("alice"), [](GameSession& s) { s.ConnectionLost(); },
          Start(2, GO_SIDE_BLACK)},
         3,
         {"game 2 starts on 9 lines: you play black", "[board] your move (black)"},
         {},
         [](GameSession& s) { EXPECT_TRUE(s.Drained()); }},
    };
    // Each case gets a new session, so nothing carries over and the cases can be reordered or
    // removed freely.
    for (const Case& c : cases) {
        // Puts the case's name into each failure message; without it a failure would point at the
        // shared loop and not say which scenario broke.
        SCOPED_TRACE(c.name);
        GameSession s;
        std::vector<std::string> notes;
        std::vector<unsigned> requests;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i](s);
            // Notes and requests are taken after every step, also before c.from. If the early ones
            // were left in place, they would come out with the first step that is kept and be
            // charged to it.
            for (const Note& n : s.TakeNotes()) {
                if (i >= c.from)
                    notes.push_back(Show(n));
            }
            for (const vexo::app::Request& r : s.TakeRequests()) {
                if (i >= c.from)
                    requests.push_back(r.event);
            }
        }
        // Compared with EXPECT, not ASSERT, so a wrong list doesn't stop the remaining comparisons
        // or the later cases.
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(requests, c.requests);
        if (c.check)
            c.check(s);
    }
}

TEST(GameSession, RequestsCarryTheTableSideAndPoint) {
    GameSession s;
    for (const Step& step : InGame(GO_SIDE_BLACK))
        step(s);
    // Throws away the requests of the setup (the hello and the names request), so that the list
    // below holds just what the move sends.
    s.TakeRequests();
    s.Move(3, 4);
    std::vector<vexo::app::Request> sent = s.TakeRequests();
    // The move and its fence. This has to be an ASSERT, since the lines below index both entries.
    ASSERT_EQ(sent.size(), 2u);
    // A reference into sent, not a copy: the address comparison below depends on it. std::get
    // throws if the request holds another kind of record.
    const auto& move = std::get<EVENT_MOVE_CHESS_T>(sent[0].record);
    EXPECT_EQ(move.type, kMsgMoveChess);
    EXPECT_EQ(move.side, GO_SIDE_BLACK);
    EXPECT_EQ(move.gameId, 2u);
    EXPECT_EQ(move.x, 3u);
    EXPECT_EQ(move.y, 4u);
    // Data() must point at the record inside the request itself. A pointer to a temporary copy
    // would be stale by the time the bytes are sent.
    EXPECT_EQ(sent[0].Data(), static_cast<const void*>(&move));
    // The fence must ask about the table the move was played at, since the session matches replies
    // by table.
    EXPECT_EQ(std::get<EVENT_INFO_GAME_T>(sent[1].record).gameId, 2u);
}

TEST(GameSession, TheRecordHoldsTheMovesPassesNamesAndCount) {
    GameSession s;
    // Without a game there is no record: the caller gets null and the user gets an error note, so
    // callers have to test the pointer before using it.
    EXPECT_EQ(s.RecordToSave(), nullptr);
    EXPECT_EQ(Show(s.TakeNotes().at(0)), "error: no game to save");
    // One of everything the record must hold: names from InGame(), a move by black, a pass by
    // white and a count.
    for (const Step& step :
         Then(InGame(), {Play(2, 2), Turn(GO_SIDE_WHITE), Moved(GO_SIDE_BLACK, 2, 2),
                         Turn(GO_SIDE_BLACK), Passed(GO_SIDE_WHITE), CountResult(3, 1)}))
        step(s);
    const CSgfRecord* record = s.RecordToSave();
    ASSERT_NE(record, nullptr);
    const std::string sgf = record->ToString();
    // The move at (2, 2) is written as "cc", counting letters from a, and the pass as an empty
    // W[]. The result follows from the count: 3 - 1 = 2 in black's favour gives B+2. Searching for
    // parts leaves the other properties and their order open.
    for (const char* part : {"SZ[9]", "PB[alice]", "PW[bob]", ";B[cc];W[]", "RE[B+2]"})
        EXPECT_NE(sgf.find(part), std::string::npos) << part << " in " << sgf;
}

TEST(GameSession, TheBoardNoteDrawsTheStonesAndTheLastMove) {
    GameSession s;
    for (const Step& step :
         Then(InGame(GO_SIDE_WHITE), {Moved(GO_SIDE_BLACK, 1, 0), Moved(GO_SIDE_WHITE, 0, 0)}))
        step(s);
    // Nothing was taken before, so this holds every note since connecting; the drawing wanted is
    // the last one.
    const std::vector<Note> notes = s.TakeNotes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().kind, Note::kBoard);
    // The brackets mark the last move, white's at A9, and take the place of the spaces around the
    // stone so the columns stay aligned. Column letters skip I, so the ninth is J. Black is to
    // move because white played last.
    EXPECT_EQ(notes.back().text,
              "    A B C D E F G H J\n"
              " 9 (O)X . . . . . . .  9\n"
              " 8  . . . . . . . . .  8\n"
              " 7  . . + . . . + . .  7\n"
              " 6  . . . . . . . . .  6\n"
              " 5  . . . . + . . . .  5\n"
              " 4  . . . . . . . . .  4\n"
              " 3  . . + . . . + . .  3\n"
              " 2  . . . . . . . . .  2\n"
              " 1  . . . . . . . . .  1\n"
              "    A B C D E F G H J\n"
              "black: alice (X), 0 prisoners; white: bob (O), 0 prisoners\n"
              "black to move");
}

TEST(GameSession, CopyingAnInformationEventKeepsTheRecordsNotThePointers) {
    GO_INSTANCE_STATE_T game{4, 1, 2, 0, 6};
    GO_PLAYER_STATE_T black{};
    black.playerId = 1;
    SetName(black.name, "ann");
    // The record points at game and black, which belong to the sender and may change or go away
    // after the event. The copy must take over what they point to, and the null white must remain
    // a missing player.
    EVENT_INFO_GAME_UI_T info{kMsgInfoGameRsp, 4, 0, {}, &game, &black, nullptr};
    ModelEvent plain;  // a value passed through, not a payload: nothing to copy
    plain.type = int(kMsgInfoGameRsp);
    // Type and payload address match those of the second event, but no length is set here. The
    // data of the copy must stay empty.
    plain.data = reinterpret_cast<intptr_t>(&info);
    EXPECT_TRUE(vexo::app::CopyServerEvent(plain).data.empty());

    ModelEvent e;  // frees its payload
    e.type = int(kMsgInfoGameRsp);
    e.length = int(sizeof info);
    // The payload needs a heap block of its own because the event frees it. Passing the address of
    // info, which is on the stack, would end in freeing memory that was never allocated.
    e.data = reinterpret_cast<intptr_t>(std::malloc(sizeof info));
    std::memcpy(reinterpret_cast<void*>(e.data), &info, sizeof info);
    ServerMessage m = vexo::app::CopyServerEvent(e);
    game.blackId = 99;  // the client's tables change afterwards
    // Checked with ASSERT because both are dereferenced below, and reading an absent one would be
    // undefined.
    ASSERT_TRUE(m.game && m.black);
    EXPECT_FALSE(m.white);
    // Still 1 and not 99: the table was copied when the event was, not looked up later through the
    // pointer.
    EXPECT_EQ(m.game->blackId, 1u);
    EXPECT_STREQ(m.black->name, "ann");
    // The raw bytes still had the sender's addresses in them, so the copy has to clear the
    // pointers. Readers are to use m.game and m.black; the plain fields, such as gameId, come
    // through unchanged.
    auto r = m.As<EVENT_INFO_GAME_UI_T>();
    EXPECT_EQ(r.game, nullptr);
    EXPECT_EQ(r.black, nullptr);
    EXPECT_EQ(r.gameId, 4u);
}

// Star points where players expect them, and labels on every size up to 27 lines.
TEST(ClientBoardDrawing, StarPointsAndLabels) {
    // Expected number of star points per size: none on a tiny board, five on 9 and 13 lines, nine
    // on 19 and 27.
    const struct {
        unsigned n;
        unsigned stars;
    } sizes[] = {{5, 0}, {9, 5}, {13, 5}, {19, 9}, {27, 9}};
    for (auto c : sizes) {
        unsigned count = 0;
        for (unsigned y = 0; y < c.n; ++y)
            for (unsigned x = 0; x < c.n; ++x)
                count += vexo::app::IsStarPoint(x, y, c.n) ? 1 : 0;
        EXPECT_EQ(count, c.stars) << c.n;
    }
    // x = 3 is column D, and y = 15 counted from the top is row 19 - 15 = 4.
    EXPECT_TRUE(vexo::app::IsStarPoint(3, 15, 19));  // D4
    vexo::app::ClientBoard b;
    b.Reset(25);
    std::string text = b.Draw();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "    A B C D E F G H J K L M N O P Q R S T U V W X Y Z");
    // More lines than there are letters, so the labels change to numbers. This also reuses a board
    // that has been drawn already: Reset must replace the old size fully.
    b.Reset(27);
    text = b.Draw();
    // Two header lines (tens, units) of 0-based columns; rows 0 to 26 from the top.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "                        1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2");
    // The line is 57 characters long: 4 for the row labels, then 27 columns of a digit and a
    // space, less the last space, which makes 4 + 27 * 2 - 1.
    const std::string units = text.substr(text.find('\n') + 1, 57);
    EXPECT_EQ(units, "    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6");
    // The first and last rows are both checked. One-digit labels are padded to two characters, so
    // the rows stay aligned.
    EXPECT_NE(text.find("\n 0  . ."), std::string::npos);
    EXPECT_NE(text.find("\n26  . ."), std::string::npos);
}

// With extensions on, hello also asks for them; a server that answers the next request
// first speaks only the base protocol, one that welcomes them opens the extension actions.
TEST(GameSession, ExtensionsAreNegotiatedOrLeftAlone) {
    // Takes the waiting requests and keeps only their types, so each call reports what was sent
    // since the one before.
    auto requests = [](GameSession& s) {
        std::vector<unsigned> events;
        for (const vexo::app::Request& r : s.TakeRequests())
            events.push_back(r.event);
        return events;
    };
    GameSession base;
    base.EnableExtensions(true);
    base.Connected();
    base.Hello("alice");
    // The order matters: the information request comes after the extension hello, so that a server
    // which doesn't know the extension still answers something. If that answer comes before any
    // welcome, the session knows there will be none.
    EXPECT_EQ(requests(base), (std::vector<unsigned>{kMsgHello, kMsgExtHello, kMsgInfoGame}));
    EVENT_INFO_GAME_UI_T none{kMsgInfoGameRsp, 0, 1, {}, nullptr, nullptr, nullptr};
    base.Receive(ServerMessage::Of(kMsgInfoGameRsp, none));
    // "Known" means that the question is settled, here with the answer no. It doesn't mean the
    // extensions are available.
    EXPECT_TRUE(base.ExtensionsKnown());
    base.TakeNotes();
    // Resigning needs the extensions. On a base server the user must get exactly one note and the
    // server must get nothing, since it wouldn't understand the message.
    base.Resign();
    ASSERT_EQ(base.TakeNotes().size(), 1u);
    EXPECT_TRUE(requests(base).empty());

    GameSession ext;
    ext.EnableExtensions(true);
    ext.Connected();
    ext.Hello("bob");
    ext.TakeRequests();
    ext.Receive(ServerMessage::Of(kMsgExtWelcome,
                                  EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 2, {7}}));
    EXPECT_TRUE(ext.Speaks(kExtTerms));
    // There must be a pending request to join before it can be cancelled. Its own requests are
    // dropped next, so that the cancellation is alone in the list.
    ext.Join(5);
    ext.TakeRequests();
    ext.CancelJoin();
    auto sent = ext.TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, unsigned(kMsgJoinCancel));
    // The exact bytes are spelled out to fix the layout: two 32-bit numbers, lowest byte first,
    // 110 and then the table number 5 given to Join.
    EXPECT_EQ(sent[0].wire, (std::vector<uint8_t>{110, 0, 0, 0, 5, 0, 0, 0}));
    ext.Chat("gg", true);
    sent = ext.TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wire, EncodeSay(0, "gg"));
}

// A move that went down with the connection is sent again once the server's position has
// arrived, and nothing else may be played before it: a move typed between the reclaim and
// the position would overtake the lost one (and the lost one would then be sent as that
// move).
TEST(GameSessionExt, NothingIsPlayedBetweenAReclaimAndThePosition) {
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.Hello("alice");
    s.Receive(ServerMessage::Of(kMsgExtWelcome,
                                EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 1, {7}}));
    for (const Step& step :
         {Created(2, GO_SIDE_BLACK), Start(2, GO_SIDE_BLACK), Turn(GO_SIDE_BLACK)})
        step(s);
    // The rest of the test means nothing unless the move really goes out, so a wrong turn stops it
    // here.
    ASSERT_TRUE(s.IsMyTurn());
    s.Move(2, 6);  // C3 on nine lines: in flight when the connection breaks
    s.ConnectionLost();
    // The session itself must survive the break: the same object keeps the seat and the
    // unconfirmed move, and then gets Connected() a second time.
    ASSERT_TRUE(s.CanReclaim());
    s.Connected();
    s.Reclaim();
    // Clears the reclaim's own requests and notes, so the empty list checked below can only speak
    // of the move at (2, 7).
    s.TakeRequests();
    s.TakeNotes();
    s.Receive(ServerMessage::Of(kMsgExtWelcome,
                                EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 1, {8}}));
    // The welcome restores the seat but not the position. Until the snapshot arrives the session
    // can't know whether its lost move reached the server, so the turn must not be ours yet.
    EXPECT_FALSE(s.IsMyTurn());
    s.Move(2, 7);
    EXPECT_TRUE(s.TakeRequests().empty()) << "a move went out before the position";

    EXT_SNAPSHOT_T snap;
    snap.gameId = 2;
    snap.size = 9;
    snap.status = 3;
    snap.phase = kPhasePlay;
    snap.sideToMove = GO_SIDE_BLACK;
    // An empty board of 9 * 9 = 81 points with black to move: the move at (2, 6) is not in it, so
    // it never arrived and has to be sent again. The length must fit snap.size.
    snap.board.assign(81, 0);
    ServerMessage position;
    position.type = kMsgSnapshot;
    // A snapshot varies in length with its board and moves, so its encoded bytes are put into the
    // message directly instead of going through ServerMessage::Of.
    position.data = EncodeSnapshot(snap);
    s.Receive(position);
    auto sent = s.TakeRequests();
    ASSERT_EQ(sent.size(), 2u);  // the move sent again, then the names it asks for
    EXPECT_EQ(sent[0].event, unsigned(kMsgMoveChess));
    const auto& mv = std::get<EVENT_MOVE_CHESS_T>(sent[0].record);
    EXPECT_EQ(mv.x, 2u);
    // Row 6 is the lost move. Row 7 would mean that the move refused in between had taken its
    // place.
    EXPECT_EQ(mv.y, 6u);
}

// Sitting down as white at a game where white is to move: the start announces white's
// turn, and the snapshot that follows holds every move, so the turn is ours at once
// (no opponent's move is still to come).
TEST(GameSessionExt, AJoinerWhoseSideIsToMovePlaysAtOnce) {
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.Hello("bob");
    s.Receive(ServerMessage::Of(kMsgExtWelcome,
                                EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 3, {7}}));
    // Ordinarily a turn message for our own side means that the opponent's move is about to
    // follow, and the session waits for it. Here no such move will come, and only the snapshot can
    // end the wait.
    for (const Step& step : {Start(2, GO_SIDE_WHITE), Turn(GO_SIDE_WHITE)})
        step(s);
    EXT_SNAPSHOT_T snap;
    snap.gameId = 2;
    snap.size = 9;
    snap.status = 6;
    snap.phase = kPhasePlay;
    snap.sideToMove = GO_SIDE_WHITE;
    snap.board.assign(81, 0);
    // The board is stored row by row: C3 is x = 2, y = 6, so index 2 + 6 * 9 = 56. The same stone
    // is listed in snap.moves, so that the board and the move list agree.
    snap.board[2 + 6 * 9] = GO_SIDE_BLACK;  // C3
    snap.moves = {{GO_SIDE_BLACK, 2, 6, 0}};
    ServerMessage position;
    position.type = kMsgSnapshot;
    position.data = EncodeSnapshot(snap);
    s.Receive(position);
    EXPECT_TRUE(s.IsMyTurn());
    s.TakeRequests();
    s.Move(6, 2);  // G7
    // IsMyTurn() alone would not prove that the move gets out, so a real move is tried as well.
    EXPECT_FALSE(s.TakeRequests().empty());
}

// The end of a game stays on the board when the opponent leaves at once (as vexo-gtp
// does): the result, the final position and the record are there until we leave.
TEST(GameSessionExt, TheFinishedGameStaysWhenTheOpponentLeaves) {
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.Hello("alice");
    s.Receive(ServerMessage::Of(kMsgExtWelcome,
                                EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 1, {7}}));
    for (const Step& step :
         {Created(2, GO_SIDE_BLACK), Start(2, GO_SIDE_BLACK), Turn(GO_SIDE_BLACK), Play(4, 4),
          Turn(GO_SIDE_WHITE), Moved(GO_SIDE_BLACK, 4, 4)})
        step(s);
    EXT_RESULT_T result{kMsgGameResult, 2, GO_SIDE_BLACK, kEndResign, 0, 0, 0, 75};
    ServerMessage over;
    over.type = kMsgGameResult;
    // Encode writes to a bare pointer and can't enlarge the vector, so the room has to be there
    // first.
    over.data.resize(EXT_RESULT_T::kWireSize);
    Encode(result, over.data.data());
    s.Receive(over);
    // The factory returns a step, and the second pair of parentheses runs it at once on this
    // session.
    Notice(kMsgPlayerExit, 2, 3)(s);
    // The same notice in mid-game abandons the game and frees the board for a new opponent. Once
    // the result is in, it must change neither the phase nor the board.
    EXPECT_EQ(s.GetPhase(), GameSession::Phase::kOver);
    // Stays true after the end: the finished game is still on the board, even though no more moves
    // are due.
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_EQ(s.Board().Get(4, 4), GO_SIDE_BLACK);
    EXPECT_NE(s.RecordToSave(), nullptr);
    s.TakeRequests();
    s.Create(9, GO_SIDE_BLACK);  // still at the table: leave first
    EXPECT_TRUE(s.TakeRequests().empty());
    s.Leave();
    EXPECT_EQ(s.TakeRequests().size(), 1u);
    // Leave() just sends the request. The test looks for the lobby after the server's reply, as a
    // real client would get it.
    Notice(kMsgExitGameRsp, 2, 1)(s);
    EXPECT_EQ(s.GetPhase(), GameSession::Phase::kLobby);
}

// Stopping watching a table that closed meanwhile: the server's refusal of the unobserve
// adds nothing to "you stop watching".
TEST(GameSessionExt, UnobservingAClosedTableIsOneLine) {
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.Hello("alice");
    s.Receive(ServerMessage::Of(kMsgExtWelcome,
                                EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 1, {7}}));
    s.Observe(4);
    // Drops everything said so far, so the one note left at the end must come from stopping.
    s.TakeNotes();
    s.StopObserving();
    ServerMessage refused;
    refused.type = kMsgExtRefused;
    refused.data.resize(EXT_REFUSED_T::kWireSize);
    // The refusal names the request it answers and the table, which lets the session recognise it
    // as the reply to its own unobserve and keep quiet about it.
    Encode(EXT_REFUSED_T{kMsgExtRefused, kMsgUnobserve, 4, kWhyBadRequest}, refused.data.data());
    s.Receive(refused);
    const std::vector<Note> notes = s.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "you stop watching table 4");
}

// A program started again after a crash asks for the seat its stored token names; the
// server's position tells it the table and side. A token the server no longer knows
// makes the session register as usual.
TEST(GameSessionExt, AStoredSeatIsReclaimedOrTheNameRegistered) {
    // Three bytes are given and the language sets the rest to zero. The array must have the full
    // kSeatTokenBytes, because a bare array carries no length with it.
    const uint8_t token[kSeatTokenBytes] = {9, 8, 7};
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.ReclaimStored("bob", token);
    auto sent = s.TakeRequests();
    // Exactly one request: the name must not be registered alongside the reclaim, as that would
    // ask for a new player instead of the old seat.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, unsigned(kMsgReclaim));
    // The token starts after the first four bytes of the message, so its first byte, 9, is at
    // index 4.
    EXPECT_EQ(sent[0].wire[4], 9);
    s.Receive(ServerMessage::Of(kMsgExtWelcome,
                                EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 5, {9, 8, 7}}));
    EXT_SNAPSHOT_T snap;
    snap.gameId = 3;
    snap.size = 9;
    snap.status = 6;
    snap.phase = kPhasePlay;
    snap.sideToMove = GO_SIDE_WHITE;
    snap.blackId = 4;
    // This new session never saw the game start, so it has to find its side by comparing ids: the
    // welcome gave it 5, which is the snapshot's whiteId, so it plays white.
    snap.whiteId = 5;
    snap.board.assign(81, 0);
    snap.board[4 + 4 * 9] = GO_SIDE_BLACK;
    snap.moves = {{GO_SIDE_BLACK, 4, 4, 0}};
    ServerMessage position;
    position.type = kMsgSnapshot;
    position.data = EncodeSnapshot(snap);
    s.Receive(position);
    EXPECT_EQ(s.GameId(), 3u);
    EXPECT_EQ(s.MySide(), unsigned(GO_SIDE_WHITE));
    EXPECT_TRUE(s.IsMyTurn());
    EXPECT_EQ(s.Board().Get(4, 4), unsigned(GO_SIDE_BLACK));
    uint8_t kept[kSeatTokenBytes];
    // The token must be available after the reclaim too, so that the program can store it for
    // another restart.
    EXPECT_TRUE(s.SeatToken(kept));

    GameSession late;
    late.EnableExtensions(true);
    late.Connected();
    late.ReclaimStored("bob", token);
    late.TakeRequests();
    ServerMessage refused;
    refused.type = kMsgExtRefused;
    refused.data.resize(EXT_REFUSED_T::kWireSize);
    Encode(EXT_REFUSED_T{kMsgExtRefused, kMsgReclaim, 0, kWhyUnknownToken}, refused.data.data());
    late.Receive(refused);
    // Lets the caller learn that its stored token is useless, so that it can drop it. The refusal
    // is not a broken connection: the session goes on over the same one.
    EXPECT_TRUE(late.TakeStoredTokenRefusal());
    EXPECT_FALSE(late.IsLost());
    sent = late.TakeRequests();
    ASSERT_FALSE(sent.empty());
    // The name given to ReclaimStored serves as the fallback: the session registers by itself,
    // without another call from the program.
    EXPECT_EQ(sent[0].event, unsigned(kMsgHello));
    // This hello has not been answered by a welcome yet, so there is no token to hand out, and the
    // refused one must not be returned either.
    EXPECT_FALSE(late.SeatToken(kept));
}

// A create reply whose board size no board can have (from a broken or hostile server) is
// ignored with a note, not made into a board.
TEST(GameSession, ACreateReplyWithAnImpossibleSizeIsIgnored) {
    // Zero, the first size above the largest board of 27 lines, and the largest 32-bit value. The
    // last would slip past a careless check: its square wraps round to 1 in 32 bits, and as a
    // signed number it is -1.
    for (uint32_t size : {0u, 28u, 0xFFFFFFFFu}) {
        GameSession s;
        s.Connected();
        s.Hello("alice");
        s.Receive(ServerMessage::Of(kMsgCreateGameRsp,
                                    EVENT_CREATE_GAME_RSP_T{kMsgCreateGameRsp, size, 2, 1, 2, 0}));
        // 0 stands for no table. The reply did name table 2, so the whole reply must be dropped,
        // not just its size.
        EXPECT_EQ(s.GameId(), 0u) << size;
        EXPECT_EQ(s.Board().Size(), 0u) << size;
        bool noted = false;
        // Looks for a part of the text, because the note may also contain the size, which differs
        // from one round to the next.
        for (const Note& n : s.TakeNotes())
            noted = noted || n.text.find("ignored a create reply") != std::string::npos;
        EXPECT_TRUE(noted) << size;
    }
}

// In a handicap game the session's own check of a move counts the handicap stones: black's
// D4 takes the white stone at D3, whose last liberty the stone at C3 took away (without
// it D4 would be suicide), and it goes to the server.
TEST(GameSession, AMoveCheckedWithTheHandicapStones) {
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.Hello("alice");
    s.Receive(ServerMessage::Of(
        kMsgExtWelcome,
        EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll | kExtPlayerFeatures, 1, {7}}));
    s.Receive(ServerMessage::Of(kMsgStartGame,
                                EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9}));
    // Has to follow the start: the stones belong to a game that is already on the board.
    s.Receive(ServerMessage::Of(kMsgHandicap, EXT_HANDICAP_T{kMsgHandicap, 2, 2}));
    // As the server sends a move: the next turn (34), then the move made (13).
    auto made = [&](unsigned side, unsigned x, unsigned y) {
        s.Receive(
            ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, side == GO_SIDE_BLACK ? 1u : 2u}));
        s.Receive(ServerMessage::Of(kMsgMoveChessMade,
                                    EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, 2, 0}));
    };
    s.Receive(ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, GO_SIDE_WHITE}));
    EXPECT_FALSE(s.IsMyTurn());  // white moves first
    // . . . . .      row 4 (y 4): white D5
    // . . O w .      y 5: white C4, D4 is black's point, white E4
    // . . X O X      y 6: handicap C3, white D3, black E3
    // . . . X .      y 7: black D2
    const struct {
        unsigned side, x, y;
    } moves[] = {{1, 3, 6}, {2, 4, 6}, {1, 2, 5}, {2, 3, 7}, {1, 4, 5}, {2, 8, 8}, {1, 3, 4}};
    for (const auto& m : moves) {
        // Our own moves have to go through Move() first, so that the session has one under way to
        // be confirmed. White's simply arrive.
        if (m.side == GO_SIDE_BLACK) {
            ASSERT_TRUE(s.IsMyTurn()) << m.x << "," << m.y;
            s.Move(m.x, m.y);
            // Emptied after each move, so that the search at the end can't find an earlier move
            // and take it for D4.
            s.TakeRequests();
        }
        made(m.side, m.x, m.y);
    }
    ASSERT_TRUE(s.IsMyTurn());
    s.TakeNotes();
    // (3, 5) is D4. Without the handicap stone at C3 the session would think that D3 still had a
    // liberty there, find nothing to capture and refuse the move as suicide.
    s.Move(3, 5);
    bool refused = false;
    for (const Note& n : s.TakeNotes())
        refused = refused || n.kind == Note::kError;
    EXPECT_FALSE(refused);
    // A missing error note is not enough, since the move must also be sent. It is searched for
    // rather than counted, because the fence goes out with it.
    bool moved = false;
    for (const vexo::app::Request& r : s.TakeRequests())
        moved = moved || r.event == unsigned(kMsgMoveChess);
    EXPECT_TRUE(moved);
}
