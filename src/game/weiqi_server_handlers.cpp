// The game server's message handlers. Each checks what came from the network before it
// touches a table, an engine or a buffer; a request that fails a check is dropped without
// reply (return 0), as is a payload shorter than its record.
#include <cstdlib>
#include <vector>

#include "game/game_payload.h"
#include "game/game_trace.h"
#include "game/server_typed.h"
#include "vexo/game/text_rules.h"
#include "vexo/game/weiqi_server.h"

using namespace vexo::game;

// Returns the player on that side only if the message came over that player's own connection, and
// null for an empty seat or another socket. A side number in a message thus proves nothing until
// it has passed through here.
CGoPlayer* CWeiQiServer::SeatedSender(CGoInstance* instance, unsigned side, const winSocketEx* s) {
    CGoPlayer* p = instance->GetPlayer(side);
    return p != nullptr && p->GetSocket() == s ? p : nullptr;
}

// Typed gets the record type and the handler as template arguments, and the handler receives the
// decoded record together with the server as self. The other entry points built on Typed follow
// the same split, so the rules sit in the On... methods.
int CWeiQiServer::HandleSocketHello(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_NAME_T, &CWeiQiServer::OnHello>(m, s, msg);
}

// The gates run in a fixed order: shown text, AdmitName, the connection's player limit, the
// cluster reservation and the account claim. A CGoPlayer is made only after the last one, so a
// hello refused on the way leaves no player behind.
int CWeiQiServer::OnHello(CWeiQiServer* self, winSocketEx* s, EVENT_NAME_T& hello) {
    if (!IsShownName(hello.name)) {
        self->LogRefusal(s,
                         "a name that is not shown text (strict UTF-8 without controls, "
                         "format or unassigned characters) from " +
                             Who(nullptr, s));
        self->NoteRefusedHello(s, kWhyBadName);
        return 0;
    }
    if (!self->AdmitName(s, hello.name))
        return 0;
    // A reference, so that the increment further down changes the stored count. With a limit of 3,
    // the counts 0, 1 and 2 pass and 3 is refused; a limit of 0 means no limit.
    unsigned& hellos = self->hellosOf_[s];
    if (self->maxPlayersPerConnection_ != 0 && hellos >= self->maxPlayersPerConnection_) {
        // Every registered player gets its own copy of each broadcast: one connection
        // must not multiply them.
        self->LogRefusal(s, "one more player on a connection at its limit from " + Who(nullptr, s));
        return 0;
    }
    // The id is drawn before the player exists because both the cluster reservation and the
    // account claim are made under it.
    const unsigned id = self->GetNextPlayerId();
    if (!self->ReserveClusterName(s, hello.name, id))
        return 0;
    // Counted once the name is reserved but before the account claim, so a hello still waiting for
    // its password already takes one of the connection's places.
    ++hellos;
    if (self->ClaimAccount(s, hello.name, id))
        return 1;  // the player exists once the account's password is given
    self->MarkRegistered(s);
    CopyNameText(hello.name, hello.name);
    // The player starts without a side; creating a table or asking to join one sets it later.
    auto* p = new CGoPlayer(GO_SIDE_NONE, hello.name, s, id, 0);
    self->AddPlayer(p);
    self->Log("connect: " + Who(p, s));
    return 1;
}

int CWeiQiServer::HandleSocketListGames(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_NAME_T, &CWeiQiServer::OnListGames>(m, s, msg);
}

// The request's content is not used. The reply is one header followed by one fixed-size record per
// table, built in a single buffer.
int CWeiQiServer::OnListGames(CWeiQiServer* self, winSocketEx* s, EVENT_NAME_T&) {
    // The buffer is sized by instanceCount but filled by walking the table list, so the two must
    // agree, or the loop would write past the end. The size is worked out first so that
    // ListAllowed can refuse before anything is allocated.
    const size_t bytes = EVENT_LIST_GAMES_RSP_HDR_T::kWireSize +
                         size_t(self->instanceCount) * GO_INSTANCE_STATE_T::kWireSize;
    if (!self->ListAllowed(s, bytes, false))
        return 0;  // the base protocol has no refusal to send
    std::vector<uint8_t> wire(bytes);
    Encode(EVENT_LIST_GAMES_RSP_HDR_T{kMsgListGamesRsp, self->instanceCount}, wire.data());
    uint8_t* at = wire.data() + EVENT_LIST_GAMES_RSP_HDR_T::kWireSize;
    for (CGoInstance* t = self->firstInstance; t != nullptr; t = t->next) {
        // The last field, which OnInfoGame fills with the table's status, goes out as 0 in a
        // listing.
        GO_INSTANCE_STATE_T record{t->GetInstanceId(), t->GetBlackPlayerId(), t->GetWhitePlayerId(),
                                   0, 0};
        Encode(record, at);
        at += GO_INSTANCE_STATE_T::kWireSize;
    }
    self->SendMsgToClient(s, kMsgListGamesRsp, wire.data(), int(wire.size()));
    return 1;
}

int CWeiQiServer::HandleSocketInfoGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_INFO_GAME_T, &CWeiQiServer::OnInfoGame>(m, s, msg);
}

int CWeiQiServer::OnInfoGame(CWeiQiServer* self, winSocketEx* s, EVENT_INFO_GAME_T& request) {
    // Zeroed as a whole, so that for an unknown table the game and player parts go out as zeros
    // beside notFound.
    EVENT_INFO_GAME_RSP_T reply{};
    reply.type = kMsgInfoGameRsp;
    reply.gameId = request.gameId;
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    if (t == nullptr) {
        // An unknown table gets an answer here, not silence: the asker sees its own gameId again
        // with notFound set.
        reply.notFound = 1;
    } else {
        reply.game = {t->GetInstanceId(), t->GetBlackPlayerId(), t->GetWhitePlayerId(), 0,
                      t->GetStatus()};
        self->GetPlayerInfo(t->GetBlackPlayerId(), &reply.black);
        self->GetPlayerInfo(t->GetWhitePlayerId(), &reply.white);
    }
    uint8_t wire[EVENT_INFO_GAME_RSP_T::kWireSize];
    Encode(reply, wire);
    // The framing layer refuses a reply that would end early at the asker; nothing went.
    return self->SendMsgToClient(s, kMsgInfoGameRsp, wire, int(sizeof wire)) == WSOCK_SUCCESS ? 1
                                                                                              : 0;
}

int CWeiQiServer::HandleSocketCreateGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_CREATE_GAME_T, &CWeiQiServer::OnCreateGame>(m, s, msg);
}

// Only a free player may open a table; one that already waits at a table or plays is dropped. The
// size and side are passed on as they came, for CreateTable to deal with.
int CWeiQiServer::OnCreateGame(CWeiQiServer* self, winSocketEx* s, EVENT_CREATE_GAME_T& request) {
    CGoPlayer* player = self->GetPlayer(s);
    if (player == nullptr || player->GetStatus() != kPlayerFree)
        return 0;
    // There is no table yet, so the refusal names game 0.
    if (self->StoreRefuses())
        return self->RefuseForStore(player, s, kMsgCreateGame, 0);
    return self->CreateTable(player, request.size, request.side) != nullptr ? 1 : 0;
}

CGoInstance* CWeiQiServer::CreateTable(CGoPlayer* player, unsigned size, unsigned side) {
    // Only boards whose bitmaps fit the messages; anything else makes no table at all.
    if (!IsValidBoardSize(size))
        return nullptr;
    auto* t = new CGoInstance(int(size), GetNextInstanceId());
    // The table is initialised before it is linked into the server's list. Once linked it has to
    // leave through DeleteInstance, as the failed seating below does, not through a plain delete.
    t->Init();
    AddGoInstance(t);
    // AddPlayer is passed no side, so the table id and the side are put on the player beforehand.
    player->SetInstanceId(t->GetInstanceId());
    player->SetSide(side);
    if (t->AddPlayer(player) == 0) {
        DeleteInstance(t);
        return nullptr;
    }
    // The creator gets its own reply, with the new table's id, before the general update about
    // that table goes out.
    SendRecord(player, kMsgCreateGameRsp,
               EVENT_CREATE_GAME_RSP_T{kMsgCreateGameRsp, size, side, player->GetPlayerId(),
                                       t->GetInstanceId(), 0});
    BroadcastInstanceUpdate(t->GetInstanceId());
    // From here OnCreateGame turns this player away, while OnJoinGame still lets it ask for a seat
    // at another table.
    player->SetStatus(kPlayerWaiting);
    ClassifyConnection(player->GetSocket());
    t->SetStatus(kGameWaiting);
    return t;
}

int CWeiQiServer::HandleSocketJoinGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_JOIN_GAME_T, &CWeiQiServer::OnJoinGame>(m, s, msg);
}

// Seats nobody: it notes the request as pending and forwards it to the table's owner, whose answer
// reaches OnJoinGameRsp. A full table returns 1 although nothing is sent.
int CWeiQiServer::OnJoinGame(CWeiQiServer* self, winSocketEx* s, EVENT_JOIN_GAME_T& request) {
    CGoPlayer* joiner = self->GetPlayer(s);
    if (!IsShownName(request.name)) {
        self->LogRefusal(
            s, "a join request with a name that is not shown text from " + Who(joiner, s));
        return 0;
    }
    // A player waiting at its own table may ask too; that table is given up only when a game
    // really starts, at the end of OnJoinGameRsp.
    if (joiner == nullptr ||
        (joiner->GetStatus() != kPlayerFree && joiner->GetStatus() != kPlayerWaiting)) {
        return 0;
    }
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    if (t == nullptr)
        return self->Redirect(joiner, kRedirectJoin, request.gameId, request.joinerSide);
    if (t->IsPlayerAlreadIn(joiner))
        return 0;
    if (!t->IsFreeSeatAvaliable())
        return 1;
    // Handicap stones are on the board only for a client that hears about them.
    if (t->GetHandicap() != 0 && !joiner->Speaks(kExtHandicap))
        return self->Refuse(joiner, s, kMsgJoinGame, t->GetInstanceId(), kWhyBadRequest);

    CGoPlayer* owner = t->GetRemainPlayer();
    if (owner == nullptr)
        return 0;  // a listed table always has a player; never trust it
    // The seat the owner holds here: its side member is rewritten by every join request
    // it sends to another table while it waits at this one.
    unsigned ownerSide = t->GetPlayer(GO_SIDE_BLACK) == owner ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    // The joiner gets whichever side is left, whatever side its request named: with the owner on
    // black it is offered white.
    unsigned joinerSide = ownerSide == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    // The record is built afresh, not passed through: ids and sides come from the server's own
    // state, and only the name, checked above, is the sender's.
    EVENT_JOIN_GAME_T forward{};
    forward.type = kMsgJoinGame;
    forward.joinerSide = joinerSide;
    forward.ownerSide = ownerSide;
    CopyNameText(forward.name, request.name);
    forward.gameId = t->GetInstanceId();
    forward.joinerId = joiner->GetPlayerId();
    forward.ownerId = owner->GetPlayerId();
    // Noted before it is forwarded, because OnJoinGameRsp accepts an answer only for a request it
    // finds pending. The limit also keeps one owner from being flooded with requests.
    if (!t->AddPendingJoin(forward.joinerId, forward.ownerId, self->maxPendingJoins_))
        return 0;  // the owner has enough requests to answer
    self->SendRecord(owner, kMsgJoinGame, forward);
    joiner->SetSide(joinerSide);
    if (joiner->Speaks(kExtTerms)) {
        // The terms of the table, before the owner answers.
        EXT_CLOCK_STATE_T c = t->ClockState(self->NowMs());
        self->SendRecord(joiner, kMsgJoinPending,
                         EXT_JOIN_PENDING_T{kMsgJoinPending, t->GetInstanceId(),
                                            owner->GetPlayerId(), t->GetGameSize(), joinerSide,
                                            t->GetKomi(), c.mainTimeS, c.periodS, c.periods});
        self->SendHandicap(joiner, t);
    }
    return 1;
}

int CWeiQiServer::HandleSocketJoinGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_JOIN_GAME_RSP_T, &CWeiQiServer::OnJoinGameRsp>(m, s, msg);
}

// The place where a game starts or, with a new opponent, goes on. The order matters: check the
// answer, write the start to the journal, then change the players, seat the joiner and start the
// clock. Up to the journal write neither player nor table has changed, so a refusal has nothing to
// undo there.
int CWeiQiServer::OnJoinGameRsp(CWeiQiServer* self, winSocketEx* s, EVENT_JOIN_GAME_RSP_T& answer) {
    CGoInstance* t = self->GetGoInstance(int(answer.gameId));
    if (t == nullptr) {
        VEXO_GAME_TRACE("Get A unexpected Join Game event\n");
        return 0;
    }
    // The answer must come from the owner the request was forwarded to, sitting at this
    // table on the side it names, for a request still pending, offering the free seat.
    CGoPlayer* owner = self->GetPlayer(answer.ownerId);
    CGoPlayer* joiner = self->GetPlayer(answer.joinerId);
    // The order of the tests counts: each side is checked for validity before it is used to look
    // up a seat, and TakePendingJoin comes last because it uses up the request. An answer that
    // fails earlier leaves the request pending.
    if (owner == nullptr || joiner == nullptr || owner->GetSocket() != s ||
        !IsValidSide(answer.ownerSide) || t->GetPlayer(answer.ownerSide) != owner ||
        !IsValidSide(answer.joinerSide) || answer.joinerSide == answer.ownerSide ||
        t->GetPlayer(answer.joinerSide) != nullptr ||
        !t->TakePendingJoin(answer.joinerId, answer.ownerId)) {
        return 0;
    }
    // A request made while the joiner was free is stale once it plays elsewhere: seating
    // it would remove that other table and strand its opponent.
    if (joiner->GetStatus() != kPlayerFree && joiner->GetStatus() != kPlayerWaiting)
        return 0;
    // Anything but 1 is a refusal by the owner. Only a joiner that speaks kExtTerms is told; the
    // answer counts as handled either way.
    if (answer.answer != 1) {
        if (joiner->Speaks(kExtTerms)) {
            self->SendRecord(
                joiner, kMsgJoinDeclined,
                EXT_JOIN_NOTICE_T{kMsgJoinDeclined, t->GetInstanceId(), answer.ownerId});
        }
        return 1;
    }

    // The game is written down before either player hears that it starts.
    if (self->StoreRefuses() ||
        !self->JournalGameStart(t, owner, answer.ownerSide, joiner, answer.joinerSide)) {
        // The pending request is already used up, so after this refusal the joiner has to ask
        // again.
        return self->RefuseForStore(owner, s, kMsgJoinGameRsp, answer.gameId);
    }
    // As in CreateTable, the table id and side go on the player before AddPlayer seats it.
    joiner->SetInstanceId(t->GetInstanceId());
    joiner->SetSide(answer.joinerSide);
    VEXO_GAME_TRACE("Join Game Success\n!");
    unsigned size = t->GetGameSize();
    self->SendRecord(joiner, kMsgStartGame,
                     EVENT_START_GAME_T{kMsgStartGame, joiner->GetPlayerId(), answer.ownerId,
                                        t->GetInstanceId(), answer.joinerSide, size});
    joiner->SetStatus(kPlayerPlaying);
    self->SendRecord(owner, kMsgStartGame,
                     EVENT_START_GAME_T{kMsgStartGame, answer.ownerId, answer.ownerId,
                                        t->GetInstanceId(), answer.ownerSide, size});
    owner->SetStatus(kPlayerPlaying);
    self->ClassifyConnection(joiner->GetSocket());
    self->ClassifyConnection(owner->GetSocket());
    self->SendHandicap(joiner, t);
    self->SendHandicap(owner, t);
    // The joiner has to be seated before the lines below, which read both seats for the turn
    // messages, the log and the clean-up.
    t->AddPlayer(joiner);
    t->RemoveObserver(joiner);  // a watcher who sits down plays instead
    t->SetStatus(kGamePlaying);
    // The real side to move: a game in progress goes on where it stood.
    EVENT_NEXT_TURN_T turn{0, t->GetSideToMove()};
    self->SendRecord(t->GetPlayer(GO_SIDE_WHITE), kMsgNextTurn, turn);
    self->SendRecord(t->GetPlayer(GO_SIDE_BLACK), kMsgNextTurn, turn);
    // Started only after both players have been told whose turn it is. For a game that OnExitGame
    // paused, this is where the clock runs again.
    t->StartClock(self->NowMs());
    self->NoteGameStart(t);
    // Komi is kept in tenths: 65 prints as 6.5. The abs keeps a second minus sign out of the
    // fraction, so -75 prints as -7.5.
    self->Log("game " + std::to_string(t->GetInstanceId()) + " starts on " + std::to_string(size) +
              " lines, komi " + std::to_string(t->GetKomi() / 10) + "." +
              std::to_string(std::abs(t->GetKomi()) % 10) + ": black " +
              Who(t->GetPlayer(GO_SIDE_BLACK), t->GetPlayer(GO_SIDE_BLACK)->GetSocket()) +
              ", white " +
              Who(t->GetPlayer(GO_SIDE_WHITE), t->GetPlayer(GO_SIDE_WHITE)->GetSocket()));
    // The owner has followed the game so far, while a newcomer to a game with moves needs the
    // position. At move 0 there is nothing to catch up on.
    if (joiner->Speaks(kExtSnapshot) && t->GetMoveCount() > 0)
        self->SendSnapshot(joiner, t);
    CGoPlayer* black = t->GetPlayer(GO_SIDE_BLACK);
    CGoPlayer* white = t->GetPlayer(GO_SIDE_WHITE);
    // Either player may still have a table elsewhere from waiting or asking around; t is passed as
    // the one to keep.
    self->RemoveOthersInstanceOfPlayer(black, t);
    self->RemoveOthersInstanceOfPlayer(white, t);
    self->BroadcastInstanceUpdate(t->GetInstanceId());
    return 1;
}

int CWeiQiServer::HandleSocketExitGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_EXIT_GAME_T, &CWeiQiServer::OnExitGame>(m, s, msg);
}

// The leaver is found by its connection, not by an id in the message, so a client can give up only
// its own seat. The table is deleted when nobody is left; otherwise it waits for a new opponent.
int CWeiQiServer::OnExitGame(CWeiQiServer* self, winSocketEx* s, EVENT_EXIT_GAME_T& request) {
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    if (t == nullptr)
        return 0;
    CGoPlayer* leaver = SeatOf(t, s);
    if (leaver == nullptr)
        return 0;
    self->CloseLeftGame(t, leaver);
    // Must run before PlayerExit: the side is worked out by comparing the black seat with the
    // leaver, so with the seats already cleared a black player would be written down as white.
    self->JournalSeatFreed(t, leaver);
    t->PlayerExit(s);
    self->SendRecord(leaver, kMsgExitGameRsp,
                     EVENT_GAME_NOTICE_T{kMsgExitGameRsp, request.gameId, leaver->GetPlayerId()});
    if (t->IsAllPlayerExit()) {
        t->DestroyInstance();
        self->DeleteInstance(t);
    } else {
        // The other player keeps its seat and the position. Table and player go back to waiting
        // with the clock stopped, the state in which OnJoinGameRsp can seat someone new.
        CGoPlayer* remaining = t->GetRemainPlayer();
        self->SendPlayerExitEvent(remaining, t, leaver->GetPlayerId());
        remaining->SetStatus(kPlayerWaiting);
        t->SetStatus(kGameWaiting);
        t->PauseClock(self->NowMs());
    }
    // The table may have been deleted just above, so the id comes from the request and not from t.
    self->BroadcastInstanceUpdate(request.gameId);
    leaver->SetStatus(kPlayerFree);
    self->ClassifyConnection(s);
    return 1;
}

int CWeiQiServer::HandleSocketUIMoveChess(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_MOVE_CHESS_T, &CWeiQiServer::OnUIMoveChess>(m, s, msg);
}

// Unlike the lobby handlers, a move that fails a check is answered with a reason. The checks go
// from who is asking, through the journal and the clock, to phase, turn and board, so the engine
// is asked only about a move by the right player on a real point.
int CWeiQiServer::OnUIMoveChess(CWeiQiServer* self, winSocketEx* s, EVENT_MOVE_CHESS_T& move) {
    // The sender is looked up only for a refusal: the lookup walks every player.
    auto refuse = [self, s, &move](unsigned why) {
        return self->Refuse(self->GetPlayer(s), s, kMsgMoveChess, move.gameId, why);
    };
    CGoInstance* t = self->GetGoInstance(int(move.gameId));
    if (t == nullptr || SeatedSender(t, move.side, s) == nullptr)
        return refuse(kWhyBadRequest);
    // Asked before the clock is looked at: while the journal is down the games are paused, and
    // nobody should lose on time.
    if (self->StoreRefuses())
        return refuse(kWhyStoreFailed);
    const int64_t now = self->NowMs();
    // The mover's time may be up although the game has not been ended yet. If it is black's turn,
    // white wins; the phase check below then turns the late move away. After a negative result the
    // table may have been replaced, so t must not be used again.
    if (t->OutOfTime(now) &&
        self->KeptEnd(t, t->GetSideToMove() == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK,
                      kEndTime, now) < 0) {
        return refuse(kWhyStoreFailed);
    }
    if (!t->IsEventExpected(kMsgMoveChess) || t->GetPhase() != kPhasePlay)
        return refuse(kWhyNotPlaying);
    if (move.side != t->GetSideToMove())
        return refuse(kWhyNotYourTurn);
    if (!IsOnBoard(move.x, move.y, t->GetGameSize()))
        return refuse(kWhyOffBoard);
    // Written down before anybody hears of it (a move the engine refuses is not).
    const int kept = self->KeptMove(t, &move, nullptr, now);
    if (kept == 0)
        return refuse(t->WhyRefused(move.x, move.y, move.side));
    if (kept < 0)
        return refuse(kWhyStoreFailed);
    return 1;
}

int CWeiQiServer::HandleSocketPlayerPass(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EVENT_PLAYER_PASS_T, &CWeiQiServer::OnPlayerPass>(m, s, msg);
}

// Follows the same order as OnUIMoveChess, without a point to check. A late pass also ends the
// game on time first, and t is likewise off limits once KeptEnd has returned a negative value.
int CWeiQiServer::OnPlayerPass(CWeiQiServer* self, winSocketEx* s, EVENT_PLAYER_PASS_T& pass) {
    // The sender is looked up only for a refusal: the lookup walks every player.
    auto refuse = [self, s, &pass](unsigned why) {
        return self->Refuse(self->GetPlayer(s), s, kMsgPlayerPass, pass.gameId, why);
    };
    CGoInstance* t = self->GetGoInstance(int(pass.gameId));
    if (t == nullptr || SeatedSender(t, pass.side, s) == nullptr)
        return refuse(kWhyBadRequest);
    if (self->StoreRefuses())
        return refuse(kWhyStoreFailed);
    const int64_t now = self->NowMs();
    if (t->OutOfTime(now) &&
        self->KeptEnd(t, t->GetSideToMove() == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK,
                      kEndTime, now) < 0) {
        return refuse(kWhyStoreFailed);
    }
    if (t->GetPhase() != kPhasePlay)
        return refuse(kWhyNotPlaying);
    if (pass.side != t->GetSideToMove())
        return refuse(kWhyNotYourTurn);
    const int kept = self->KeptMove(t, nullptr, &pass, now);
    // The engine gives no finer reason for a pass, so its refusal is reported as a wrong turn.
    if (kept == 0)
        return refuse(kWhyNotYourTurn);
    if (kept < 0)
        return refuse(kWhyStoreFailed);
    return 1;
}

// Does by hand what Typed does for the others: it decodes the payload, finds the server from the
// state machine and then requires that the table recognises the sender's socket. It returns 1
// whatever the table makes of the request.
int CWeiQiServer::HandleSocektReqDianMu(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    EVENT_REQ_DIANMU_T request;
    if (!Payload(msg, request))
        return 0;
    CGoInstance* t = Self(m)->GetGoInstance(int(request.gameId));
    if (t == nullptr || !t->IsME(s))
        return 0;
    t->HandleSocketReqDianMu(&request);
    return 1;
}
