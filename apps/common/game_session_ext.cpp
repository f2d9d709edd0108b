// The game session's side of the protocol extensions: negotiation, resign, komi and time
// controls, scoring, observing, chat, refusal reasons and reclaiming a seat after a lost
// connection. Every extension message is decoded and checked before it is used.
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/clock_state.h"
#include "common/game_session.h"
#include "vexo/game/text_rules.h"

using namespace vexo::game;

namespace vexo::app {

namespace {

// Actions check the connection, the feature and the game's state, then send a record; phase and
// position mostly change only when the server's message comes back. ReceiveExtension hands such
// messages to the handlers. OnWelcome settles the features, the player id and the seat token. A
// reclaim runs from SendReclaim through OnWelcome to OnSnapshot, which rebuilds the board and the
// game record, while OnRefused unwinds it. Points drops the sign: 65 gives "6.5" and -70 gives
// "7".
std::string Points(int32_t tenths) {
    const int32_t a = tenths < 0 ? -tenths : tenths;
    std::string s = std::to_string(a / 10);
    if (a % 10 != 0) {
        s.push_back('.');  // appended: "." + string makes GCC 12 report a false overlap
        s.append(std::to_string(a % 10));
    }
    return s;
}

// Minutes are not split into hours and parts of a second are cut off: 605900 gives "10:05" and
// 5400000 gives "90:00".
std::string Clock(uint32_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u:%02u", ms / 60000, (ms / 1000) % 60);
    return buf;
}

// A code without a case here still gets the general sentence, so the result can be printed without
// a check.
const char* Reason(uint32_t why) {
    switch (why) {
        case kWhyNotYourTurn:
            return "it is not your turn";
        case kWhyOccupied:
            return "that point is taken";
        case kWhySuicide:
            return "suicide: the stone would have no liberty";
        case kWhyKo:
            return "ko: the stone may not be retaken at once; play elsewhere first";
        case kWhyOffBoard:
            return "that point is off the board";
        case kWhyNotPlaying:
            return "the game is not in play (waiting, scoring or over)";
        case kWhyRateLimited:
            return "too fast (chat lines or lobby lists): wait a little";
        case kWhyTooLong:
            return "the line is too long (256 bytes at most)";
        case kWhyBadText:
            return "the text must be UTF-8 of characters that show as themselves (no controls, "
                   "format or unassigned characters)";
        case kWhyUnknownToken:
            return "the seat could not be reclaimed (the grace period is over)";
        case kWhyStaleMarking:
            return "the marking changed before you accepted it; look and accept again";
        case kWhyBusy:
            return "the server is busy with earlier questions: ask again in a moment";
        case kWhyStoreFailed:
            return "the server cannot store it now; the game waits until it can";
        case kWhyTableMoving:
            return "the table is moving to another node: ask again in a second";
        case kWhyUnsendable:
            return "the archived game is kept but cannot be sent: its record is too large or "
                   "damaged";
        default:
            return "the server refused the request";
    }
}

}  // namespace

bool GameSession::NeedExtension(uint32_t feature, const char* what) {
    // The connection comes first, so that a client without one is not told that the server lacks a
    // feature.
    if (!NeedConnection())
        return false;
    if (!Speaks(feature)) {
        Error(std::string("this server does not offer ") + what);
        return false;
    }
    return true;
}

// ---- actions ------------------------------------------------------------------------------

void GameSession::Resign() {
    if (!NeedExtension(kExtResign, "resigning") || !NeedGame(true))
        return;
    SendExtRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, gameId_});
}

void GameSession::CreateWithTerms(unsigned size, unsigned side, int32_t komi, uint32_t mainS,
                                  uint32_t periodS, uint32_t periods) {
    if (!Speaks(kExtTerms)) {
        // Without the extension the plain request can still stand in, provided nothing is lost by
        // it: default komi, no main time and no periods. periodS is not tested, since without
        // periods its length has no meaning.
        if (komi != kDefaultKomiTenths || mainS != 0 || periods != 0) {
            Error("this server does not offer komi or time controls; create SIZE COLOUR only");
            return;
        }
        Create(size, side);
        return;
    }
    if (!NeedConnection())
        return;
    // CannotSit answers with the reason in words; an empty string means the player may sit down.
    if (std::string why = CannotSit(true, 0); !why.empty()) {
        Error(why);
        return;
    }
    // Noted at once as the player's own choice; a later snapshot of the table overwrites it with
    // the server's komi.
    komi_ = komi;
    SendExtRecord(kMsgCreateGameExt,
                  EXT_CREATE_GAME_T{kMsgCreateGameExt, size, side, komi, mainS, periodS, periods});
}

void GameSession::ShowClocks() {
    // The player's own game goes before a watched one.
    const unsigned game = gameId_ != 0 ? gameId_ : observing_;
    // clock_ holds the last clock record received, whichever table it was for, so its id must
    // match before it is shown.
    if (game == 0 || clock_.gameId != game) {
        Error(game == 0 ? "no game in progress" : "this game has no clock (no time limits)");
        return;
    }
    // Stopped while scoring and once the game is over; the server's next record says more.
    const bool running = !IsScoring() && !IsOver();
    // The times in clock_ date from clockAt_, so the time since then is passed along: a record
    // that came 4 s ago gives 4000. A steady clock is used because setting the system time must
    // not change the result.
    const int64_t elapsed = running ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - clockAt_)
                                          .count()
                                    : 0;
    Say("clock: " + ClocksLine(clock_.clock, clock_.sideToMove, elapsed));
}

void GameSession::Chat(const std::string& text, bool lobby) {
    if (!NeedExtension(kExtChat, "chat"))
        return;
    // The limit counts bytes, not characters: a letter that takes two bytes in UTF-8 uses up two
    // of them.
    if (text.empty() || text.size() > kMaxChatBytes || !IsShownText(text.data(), text.size())) {
        Error(
            "say TEXT: 1 to 256 bytes of UTF-8 without control, format or unassigned "
            "characters");
        return;
    }
    // Table 0 stands for the lobby, so a player who neither plays nor watches talks there even
    // when lobby is false.
    const unsigned table = lobby ? 0 : (gameId_ != 0 ? gameId_ : observing_);
    SendExt(kMsgSay, EncodeSay(table, text));
}

void GameSession::CancelJoin() {
    if (!NeedExtension(kExtTerms, "withdrawing a join request"))
        return;
    if (askedToJoin_ == 0 || IsPlaying()) {
        Error("you have no join request to withdraw");
        return;
    }
    SendExtRecord(kMsgJoinCancel, EXT_GAME_REQ_T{kMsgJoinCancel, askedToJoin_});
    Say("request to join table " + std::to_string(askedToJoin_) + " withdrawn");
    // Cleared last, because the record and the message above still need the number; the server's
    // answer is not waited for.
    askedToJoin_ = 0;
}

void GameSession::Observe(unsigned table) {
    if (!NeedExtension(kExtObserve, "observing"))
        return;
    // Only one table is watched at a time, so the old one is given up before observing_ is
    // overwritten.
    if (observing_ != 0)
        SendExtRecord(kMsgUnobserve, EXT_GAME_REQ_T{kMsgUnobserve, observing_});
    observing_ = table;
    // A board of size 0 marks that no position has come yet: OnMoveNotice ignores moves until
    // OnSnapshot has filled watched_.
    watched_.Reset(0);
    PlayerAsks();
    SendExtRecord(kMsgObserve, EXT_GAME_REQ_T{kMsgObserve, table});
}

void GameSession::StopObserving() {
    if (!NeedExtension(kExtObserve, "observing"))
        return;
    if (observing_ == 0) {
        Error("you are not watching a table");
        return;
    }
    SendExtRecord(kMsgUnobserve, EXT_GAME_REQ_T{kMsgUnobserve, observing_});
    Say("you stop watching table " + std::to_string(observing_));
    // Cleared without waiting for the server; OnRefused therefore passes over a refusal of this
    // request in silence.
    observing_ = 0;
}

void GameSession::MarkGroup(unsigned x, unsigned y, bool dead) {
    if (!NeedExtension(kExtScoring, "scoring"))
        return;
    if (phase_ != Phase::kScoring) {
        Error("marking is for scoring, after two passes");
        return;
    }
    SendExtRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, gameId_, x, y, dead ? 1u : 0u});
}

void GameSession::AcceptScore() {
    if (!NeedExtension(kExtScoring, "scoring"))
        return;
    if (phase_ != Phase::kScoring) {
        Error("nothing to accept: the game is not being scored");
        return;
    }
    // The serial names the marking this client saw last. If the marking changed on the way, the
    // server can tell and refuses with kWhyStaleMarking.
    SendExtRecord(kMsgAcceptScore, EXT_ACCEPT_T{kMsgAcceptScore, gameId_, markSerial_});
}

void GameSession::ResumePlay() {
    if (!NeedExtension(kExtScoring, "scoring"))
        return;
    if (phase_ != Phase::kScoring) {
        Error("the game is not being scored");
        return;
    }
    // phase_ stays at scoring here; OnScoring sets it back to playing once the server reports that
    // play goes on.
    SendExtRecord(kMsgResumePlay, EXT_GAME_REQ_T{kMsgResumePlay, gameId_});
}

void GameSession::Reclaim() {
    if (!CanReclaim())
        return;
    // A new connection: what was asked on the old one will not be answered.
    link_ = Link::kUp;
    // Must be set before the welcome arrives, because OnWelcome tells a regained seat from a new
    // connection by this flag.
    reclaiming_ = true;
    wait_ = TurnWait::kPosition;
    asked_.clear();
    // A move or pass still unanswered is set aside, so that OnSnapshot can send it again if the
    // server turns out not to have it.
    lostInFlight_ = inFlight_;
    inFlight_ = InFlight::kNone;
    PlayerAsks();
    SendReclaim();
}

void GameSession::SendReclaim() {
    EXT_RECLAIM_T r{kMsgReclaim, {}};
    std::memcpy(r.token, token_, sizeof r.token);
    SendExtRecord(kMsgReclaim, r);
    // Clears the token's copy on the stack; explicit_bzero is used because a compiler may drop a
    // plain memset of a variable that is not read again.
    explicit_bzero(r.token, sizeof r.token);
}

// Takes up a seat from an earlier run, in place of registering. The name counts as registered
// before the server has agreed; OnRefused takes that back and says hello in the ordinary way.
void GameSession::ReclaimStored(const std::string& name, const uint8_t (&token)[kSeatTokenBytes]) {
    if (!NeedConnection() || registered_)
        return;
    myName_ = name;
    registered_ = true;
    reclaiming_ = true;
    // Tells OnSnapshot that the table's number is not known yet and has to be taken from the
    // snapshot.
    restoring_ = true;
    wait_ = TurnWait::kPosition;
    // SendReclaim reads token_, so it has to be filled before that call.
    std::memcpy(token_, token, sizeof token_);
    PlayerAsks();
    SendReclaim();
    Say("asking for the seat kept for " + name);
}

// ---- messages -----------------------------------------------------------------------------

bool GameSession::ReceiveExtension(const ServerMessage& m) {
    // Nothing of this kind comes unasked; a server that sends it anyway is not believed.
    if (!wantExt_)
        return false;
    if (ReceivePlayerFeature(m))
        return true;
    // From here on, true means that the type was recognised, even if the handler dropped the
    // content; false leaves the message to the caller.
    switch (m.type) {
        case kMsgExtWelcome:
            OnWelcome(m);
            return true;
        case kMsgSnapshot:
            OnSnapshot(m);
            return true;
        case kMsgGameResult:
            OnResult(m);
            return true;
        case kMsgScoring:
            OnScoring(m);
            return true;
        case kMsgMoveNotice:
            OnMoveNotice(m);
            return true;
        case kMsgChat:
            OnChat(m);
            return true;
        case kMsgExtRefused:
            OnRefused(m);
            return true;
        case kMsgRedirect:
            OnRedirect(m);
            return true;
        case kMsgTicketRsp:
            OnTicketReply(m);
            return true;
        case kMsgHistoryRsp:
            OnHistory(m);
            return true;
        case kMsgFetchGameRsp:
            OnFetched(m);
            return true;
        case kMsgListExtRsp:
            OnLobby(m);
            return true;
        case kMsgAccountRsp:
            OnAccount(m);
            return true;
        case kMsgRankRsp:
            OnRank(m);
            return true;
        case kMsgTopRsp:
            OnTop(m);
            return true;
        case kMsgWhoRsp:
            OnWho(m);
            return true;
        case kMsgJoinPending: {
            auto r = m.As<EXT_JOIN_PENDING_T>();
            if (m.data.size() < EXT_JOIN_PENDING_T::kWireSize || r.komi > kMaxKomiTenths ||
                r.komi < -kMaxKomiTenths)
                return true;
            // Reached only with a komi inside the limit on both sides, so a bad record leaves the
            // old value alone.
            komi_ = r.komi;
            std::string terms = "komi " + std::string(r.komi < 0 ? "-" : "") + Points(r.komi);
            // Time limits are named only if there are some. A main time of 600 s with 5 periods of
            // 30 s reads "10:00 main time, 5 x 30 s byo-yomi".
            if (r.mainTimeS != 0 || r.periods != 0) {
                terms += ", " + Clock(r.mainTimeS * 1000) + " main time, " +
                         std::to_string(r.periods) + " x " + std::to_string(r.periodS) +
                         " s byo-yomi";
            }
            Say("asked to join table " + std::to_string(r.gameId) + " (" + std::to_string(r.size) +
                " lines, " + terms + "; you would play " + SideName(r.joinerSide) +
                "); waiting for the owner");
            return true;
        }
        case kMsgJoinDeclined:
            Say("the owner of table " + std::to_string(m.As<EXT_JOIN_NOTICE_T>().gameId) +
                " declined your request");
            return true;
        case kMsgJoinCancelled:
            Say("player " + std::to_string(m.As<EXT_JOIN_NOTICE_T>().playerId) +
                " withdrew the request to join");
            // With the request withdrawn, no offer is left for the player to answer.
            hasOffer_ = false;
            return true;
        case kMsgOpponentAway: {
            auto r = m.As<EXT_AWAY_T>();
            Say("your opponent's connection broke; the seat is kept for " +
                std::to_string(r.secondsLeft) + " s");
            return true;
        }
        case kMsgOpponentBack:
            Say("your opponent is back");
            return true;
        case kMsgServerNotice:
            OnServerNotice(m.As<EXT_SERVER_NOTICE_T>());
            return true;
        case kMsgClock: {
            auto r = m.As<EXT_CLOCK_T>();
            clock_ = r;
            // ShowClocks counts from this moment, so it has to be renewed with each record.
            clockAt_ = std::chrono::steady_clock::now();
            Say("clock: " + ClocksLine(r.clock, r.sideToMove, 0));
            return true;
        }
        default:
            return false;
    }
}

// A notice of another kind is passed over without a word.
void GameSession::OnServerNotice(const EXT_SERVER_NOTICE_T& n) {
    if (n.what == kNoticeRestarting) {
        // Stays set until a reclaim succeeds and OnWelcome clears it.
        restarting_ = true;
        restartSeconds_ = n.seconds;
        Say("the server is restarting; your game will continue");
    } else if (n.what == kNoticeStorePaused) {
        Say("the game is paused: the server cannot store moves now");
    } else if (n.what == kNoticeStoreBack) {
        Say("the game goes on: the server stores moves again");
    }
}

void GameSession::OnWelcome(const ServerMessage& m) {
    if (m.data.size() < EXT_WELCOME_T::kWireSize)
        return;
    auto r = m.As<EXT_WELCOME_T>();
    // Keeps just the features that both sides know: server bits 0111 and client bits 0101 leave
    // 0101.
    ext_ = r.features & kSpoken;
    extKnown_ = true;
    myId_ = r.playerId;
    // Asked only after ext_ has its new value. The token is copied in either case; this flag says
    // whether it may be used.
    hasToken_ = Speaks(kExtReconnect);
    std::memcpy(token_, r.token, sizeof token_);
    if (hop_ == Hop::kMoving && !reclaiming_)
        return;  // the node's answer to the ticket tells how the move went
    if (reclaiming_) {
        reclaiming_ = false;
        reclaimHopRetries_ = 0;
        restarting_ = false;
        // A seat reclaimed on another node gets no ticket reply, so the welcome itself completes
        // the move.
        if (hop_ == Hop::kMoving)
            HopDone();
        // A restored seat is announced without a table number, because gameId_ is only learned
        // from the snapshot that follows.
        Say(restoring_
                ? std::string("back in the game; reconnected: the seat kept from the last run is "
                              "yours again")
                : "back in the game; reconnected: your seat at table " + std::to_string(gameId_) +
                      " is yours again");
    } else {
        Say(Speaks(kExtArchive) ? "(the server speaks the extensions: resign, komi, scoring, "
                                  "observing, chat, reconnect, archive)"
                                : "(the server speaks the extensions: resign, komi, scoring, "
                                  "observing, chat, reconnect)");
    }
}

void GameSession::OnSnapshot(const ServerMessage& m) {
    EXT_SNAPSHOT_T s;
    if (!DecodeSnapshot(m.data.data(), m.data.size(), s)) {
        Say("(ignored a malformed snapshot)");
        return;
    }
    // Built apart from the session's boards, since only the checks below show whether it belongs
    // to the watched table, to our own or to neither.
    ClientBoard board;
    board.Reset(s.size);
    // The points come row by row: on a 19-line board, p = 20 is x = 1, y = 1.
    for (unsigned p = 0; p < s.board.size(); ++p)
        board.Set(p % s.size, p / s.size, s.board[p]);
    // A pass has no point, so after one no stone is marked as the last.
    if (!s.moves.empty() && s.moves.back().pass == 0)
        board.SetLastMove(s.moves.back().x, s.moves.back().y);
    const std::string black(s.blackName), white(s.whiteName);
    if (s.gameId == observing_) {
        watched_ = board;
        Say("watching table " + std::to_string(s.gameId) + ": " + black + " (black) vs " + white +
            " (white), komi " + Points(s.komi) + ", " + Counted(s.moves.size(), "move", "moves") +
            "; prisoners black " + std::to_string(s.prisonersBlack) + ", white " +
            std::to_string(s.prisonersWhite));
        notes_.push_back({Note::kBoard, watched_.Draw()});
        return;
    }
    // An id of 0 stands for a free seat, so a client without an id of its own must not match one.
    if (restoring_ && myId_ != 0 && (s.blackId == myId_ || s.whiteId == myId_)) {
        // The seat kept from an earlier run: this is its table.
        restoring_ = false;
        gameId_ = s.gameId;
        mySide_ = s.blackId == myId_ ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    }
    if (s.gameId != gameId_)
        return;
    // The position that was awaited has come, so waiting for it ends here.
    wait_ = TurnWait::kNone;
    // Our own table (sitting down at a game in progress, or reclaimed): take the server's
    // board and record.
    board_ = board;
    komi_ = s.komi;
    prisoners_[GO_SIDE_BLACK] = s.prisonersBlack;
    prisoners_[GO_SIDE_WHITE] = s.prisonersWhite;
    toMove_ = s.sideToMove;
    // The snapshot holds every move: none is still to come, so a turn announced at the
    // start is ours at once.
    played_.clear();
    // The game record is started afresh and refilled from the server's moves, so nothing is
    // entered twice after a reconnect. The handicap comes from the session, as it is not read from
    // the snapshot.
    sgf_ = CSgfRecord(s.size);
    sgf_.SetKomi(s.komi);
    sgf_.SetHandicap(handicap_);
    blackName_ = black;
    whiteName_ = white;
    sgf_.SetPlayers(black, white);
    for (const EXT_MOVE_T& mv : s.moves) {
        if (mv.pass != 0) {
            // Passes go into the game record only; played_ holds nothing but stones.
            sgf_.AddPass(mv.side);
        } else {
            sgf_.AddMove(mv.side, mv.x, mv.y);
            played_.push_back({mv.side, mv.x, mv.y});
        }
    }
    // A phase that is neither scoring nor ended counts as play.
    phase_ = s.phase == kPhaseScoring ? Phase::kScoring
             : s.phase == kPhaseEnded ? Phase::kOver
                                      : Phase::kPlaying;
    Say("the game so far: " + Counted(s.moves.size(), "move", "moves") + ", komi " +
        Points(s.komi));
    NoteBoard();
    // A move or pass that went down with the old connection, if the server never saw it.
    const InFlight lost = std::exchange(lostInFlight_, InFlight::kNone);
    // If the server had received the move, the turn would have passed to the opponent, so it is
    // sent again only while the turn is still ours. The exchange above emptied lostInFlight_, so a
    // second snapshot does not repeat it.
    if (lost != InFlight::kNone && toMove_ == mySide_ && s.phase == kPhasePlay) {
        Say(std::string("your ") + (lost == InFlight::kMove ? "move" : "pass") +
            " was lost with the connection: sent again");
        if (lost == InFlight::kMove)
            Move(sentX_, sentY_);
        else
            Pass();
    }
}

void GameSession::OnResult(const ServerMessage& m) {
    if (m.data.size() < EXT_RESULT_T::kWireSize)
        return;
    auto r = m.As<EXT_RESULT_T>();
    // A result without a reason, or with values out of range, is dropped before it can end the
    // game.
    if (r.winner > GO_SIDE_BLACK || r.reason == kEndNone || r.reason > kEndScore)
        return;
    // Two texts are built side by side: re in the notation of SGF files and words for the player.
    // Black winning with a margin of 35 gives "B+3.5" and " by 3.5"; a draw gives "0".
    std::string re = r.winner == GO_SIDE_NONE ? "0" : r.winner == GO_SIDE_BLACK ? "B+" : "W+";
    std::string words;
    if (r.reason == kEndResign) {
        re += "R";
        words = " by resignation";
    } else if (r.reason == kEndTime) {
        re += "T";
        words = " on time";
    } else if (r.winner != GO_SIDE_NONE) {
        re += Points(r.margin);
        words = " by " + Points(r.margin) + " (black " + std::to_string(r.blackArea) + ", white " +
                std::to_string(r.whiteArea) + ", komi " + Points(r.komi) + ")";
    }
    const std::string who =
        r.winner == GO_SIDE_NONE ? "a draw" : std::string(SideName(r.winner)) + " wins";
    // If the watched table is also our own, this branch is skipped and the result ends our game
    // below.
    if (r.gameId == observing_ && r.gameId != gameId_) {
        Say("table " + std::to_string(r.gameId) + ": " + who + words);
        ++ends_;
        return;
    }
    if (r.gameId != gameId_)
        return;
    phase_ = Phase::kOver;
    // After the end no answer to a move or pass is awaited any more, and no position either.
    inFlight_ = InFlight::kNone;
    wait_ = TurnWait::kNone;
    sgf_.SetResult(re);
    result_ = who + words;
    Say("game over: " + who + words);
    ++ends_;
}

void GameSession::OnScoring(const ServerMessage& m) {
    if (m.data.size() < EXT_SCORING_T::kWireSize)
        return;
    auto r = m.As<EXT_SCORING_T>();
    if (r.gameId != gameId_)
        return;
    // Kept for AcceptScore, which sends it back to say which marking is meant.
    markSerial_ = r.serial;
    std::memcpy(dead_, r.dead, sizeof dead_);
    ++counts_;
    // Each side looks at the other's flag: Black reads acceptedWhite, and anyone else reads
    // acceptedBlack.
    opponentAccepted_ = (mySide_ == GO_SIDE_BLACK ? r.acceptedWhite : r.acceptedBlack) != 0;
    // The marking above is stored in any case; only the change of phase and the messages are left
    // out when no game is going on.
    if (!IsPlaying() || phase_ == Phase::kOver)
        return;
    // The same record also reports the end of scoring without a result, when the game goes back to
    // play.
    if (r.phase == kPhasePlay) {
        phase_ = Phase::kPlaying;
        Say("play resumes; " + TurnLine());
        return;
    }
    phase_ = Phase::kScoring;
    unsigned dead = CountBits(r.dead, kBitmapWords, board_.Size());
    notes_.push_back({Note::kScoring, "scoring: black " + std::to_string(r.blackArea) + ", white " +
                                          std::to_string(r.whiteArea) + " with komi " +
                                          Points(r.komi) + "; " + Counted(dead, "stone", "stones") +
                                          " marked dead" +
                                          (r.acceptedBlack != 0 ? "; black accepts" : "") +
                                          (r.acceptedWhite != 0 ? "; white accepts" : "")});
}

void GameSession::OnMoveNotice(const ServerMessage& m) {
    if (m.data.size() < EXT_MOVE_NOTICE_T::kWireSize)
        return;
    auto r = m.As<EXT_MOVE_NOTICE_T>();
    if (r.gameId != observing_ || watched_.Size() == 0)
        return;  // only events of the table we watch
    const unsigned n = watched_.Size();
    // The point and side are checked before they reach the board. A pass skips this, as its
    // coordinates are not used.
    if (r.pass == 0 && (!IsOnBoard(r.x, r.y, n) || !IsValidSide(r.side)))
        return;
    // Captured stones come off before the new stone is set.
    watched_.ClearBitmap(r.captured, kBitmapWords);
    if (r.pass != 0) {
        SayMove("table " + std::to_string(r.gameId) + ": " + SideName(r.side) + " passes");
        return;
    }
    watched_.Set(r.x, r.y, r.side);
    watched_.SetLastMove(r.x, r.y);
    SayMove("table " + std::to_string(r.gameId) + ": " + SideName(r.side) + " plays " +
            PointText(r.x, r.y, n));
    notes_.push_back({Note::kBoard, watched_.Draw()});
}

void GameSession::OnLobby(const ServerMessage& m) {
    uint32_t total = 0;
    std::vector<EXT_LOBBY_ENTRY_T> tables;
    if (!DecodeLobby(m.data.data(), m.data.size(), total, tables)) {
        Say("(ignored a malformed table list)");
        return;
    }
    Say(tables.empty() ? "no tables" : Counted(tables.size(), "table:", "tables:"));
    for (const EXT_LOBBY_ENTRY_T& t : tables) {
        // An id of 0 means an empty seat, whatever the name field holds; strnlen stops at the
        // field's end if the name has no NUL.
        auto seat = [](const char* name, uint32_t id) {
            return id == 0 ? std::string("free") : std::string(name, strnlen(name, kNameBytes));
        };
        // The server's phase decides first. A table in neither scoring nor ended is "playing" only
        // when both seats are taken, otherwise "waiting".
        const char* phase = t.phase == kPhaseScoring           ? "scoring"
                            : t.phase == kPhaseEnded           ? "over"
                            : t.blackId != 0 && t.whiteId != 0 ? "playing"
                                                               : "waiting";
        Say("  table " + std::to_string(t.gameId) + ": " + std::to_string(t.size) +
            " lines, black " + seat(t.blackName, t.blackId) + ", white " +
            seat(t.whiteName, t.whiteId) + ", komi " + Points(t.komi) + ", " + phase +
            (t.observers != 0 ? ", " + std::to_string(t.observers) + " watching" : ""));
    }
}

void GameSession::OnChat(const ServerMessage& m) {
    EXT_CHAT_T c;
    if (!DecodeChat(m.data.data(), m.data.size(), c))
        return;
    Say(std::string(c.gameId == 0 ? "[lobby] " : "[table " + std::to_string(c.gameId) + "] ") +
        c.fromName + ": " + c.text);
}

void GameSession::OnRefused(const ServerMessage& m) {
    if (m.data.size() < EXT_REFUSED_T::kWireSize)
        return;
    auto r = m.As<EXT_REFUSED_T>();
    if (r.request == kMsgUndoAnswer && wait_ == TurnWait::kPosition)
        wait_ = TurnWait::kNone;  // no position follows an answer the server refused
    if (r.request == kMsgMoveChess || r.request == kMsgPlayerPass) {
        // The fence that follows need not say it again.
        const bool move = r.request == kMsgMoveChess;
        // Only a request of the refused kind is cleared, so a refused pass does not wipe out a
        // move still on its way.
        if (inFlight_ == (move ? InFlight::kMove : InFlight::kPass))
            inFlight_ = InFlight::kNone;
        Error(std::string(move ? "move refused: " : "pass refused: ") + Reason(r.reason));
        return;
    }
    // A refusal also answers an archive question, so it is counted; the reason is still printed at
    // the end.
    if (r.request == kMsgHistory || r.request == kMsgFetchGame)
        ++archiveAnswers_;
    if (r.request == kMsgUnobserve)
        return;  // we stopped watching already (the table may have closed meanwhile)
    if (r.request == kMsgReclaim && r.reason == kWhyTableMoving) {
        // Its node is gone and no node has taken the table over yet.
        reclaimRetry_ = true;
        Say("the table is moving to another node; asking again in a second");
        return;
    }
    if (r.request == kMsgReclaim && hop_ == Hop::kMoving) {
        // Back on the old connection, which has no seat either: as any refused reclaim.
        HopFailed(std::string("the node refused the seat: ") + Reason(r.reason));
        reclaiming_ = true;
    }
    if (r.request == kMsgReclaim && restoring_) {
        // The seat of the earlier run is gone (its game ended meanwhile): register.
        reclaiming_ = restoring_ = false;
        storedRefused_ = true;
        // Undoes what ReclaimStored assumed, before Hello registers the name as for a new player.
        registered_ = false;
        wait_ = TurnWait::kNone;
        hasToken_ = false;
        Say("the seat kept from the last run is gone; registering as " + myName_);
        Hello(myName_);
        return;
    }
    if (r.request == kMsgReclaim) {
        reclaiming_ = false;
        wait_ = TurnWait::kNone;
        // Takes back the kUp that Reclaim set in advance. With the token given up as well, the
        // seat counts as lost, and the reason is printed below.
        link_ = Link::kLost;
        hasToken_ = false;
    }
    Error(Reason(r.reason));
}

}  // namespace vexo::app
