// The game server's handicap and undo requests: a table created with handicap stones, the
// notices of its handicap, and the request, offer and answer of taking a move back.
#include "game/game_payload.h"
#include "vexo/game/handicap.h"
#include "vexo/game/weiqi_server.h"

using namespace vexo::game;

// Turns handicap and undo messages from clients into changes on a table. Each handler decodes its
// record, returning 0 if that fails, finds the sender by socket and checks which extensions the
// clients speak before it touches the table; what it rejects with a reason goes through Refuse. An
// undo takes two messages: the request registers with the table and sends the opponent an offer
// carrying a move number, and the answer must bring that number back to be matched with the
// waiting request.
int CWeiQiServer::HandleCreateHandicap(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    EXT_CREATE_HANDICAP_T request;
    if (!Payload(msg, request))
        return 0;
    CWeiQiServer* self = Self(m);
    CGoPlayer* p = self->GetPlayer(s);
    if (p == nullptr || !p->Speaks(kExtTerms) || !p->Speaks(kExtHandicap))
        return 0;
    // The request is recast as an ordinary create-game record so that AreTermsValid can check it;
    // the handicap is checked separately, against the board size.
    const EXT_CREATE_GAME_T terms{kMsgCreateGameExt, request.size,    request.side,   request.komi,
                                  request.mainTimeS, request.periodS, request.periods};
    if (!AreTermsValid(terms) || !IsValidHandicap(request.size, request.handicap))
        return self->Refuse(p, s, kMsgCreateHandicap, 0, kWhyBadRequest);
    if (p->GetStatus() != kPlayerFree)
        return self->Refuse(p, s, kMsgCreateHandicap, 0, kWhyNotPlaying);
    CGoInstance* t = self->CreateTable(p, request.size, request.side);
    if (t == nullptr)
        return 0;
    const bool timed = request.mainTimeS != 0 || request.periods != 0;
    t->SetTerms(request.komi, timed ? request.mainTimeS : 0, request.periodS, request.periods);
    t->SetHandicap(request.handicap);
    return 1;
}

void CWeiQiServer::SendHandicap(CGoPlayer* to, CGoInstance* t) {
    if (to != nullptr && t->GetHandicap() != 0 && to->Speaks(kExtHandicap))
        SendRecord(to, kMsgHandicap,
                   EXT_HANDICAP_T{kMsgHandicap, t->GetInstanceId(), t->GetHandicap()});
}

// Sends handicaps as a separate list keyed by game id, beside the lobby entries. If tables 7, 8
// and 9 are listed and only 8 has a handicap, of 2, the list holds just {8, 2}.
void CWeiQiServer::SendLobbyHandicaps(CGoPlayer* to, const std::vector<EXT_LOBBY_ENTRY_T>& listed) {
    if (to == nullptr || !to->Speaks(kExtHandicap))
        return;
    std::vector<EXT_LOBBY_HANDICAP_T> list;
    for (const EXT_LOBBY_ENTRY_T& e : listed) {
        CGoInstance* t = GetGoInstance(int(e.gameId));
        // A listed id may no longer resolve to a table; such entries are skipped.
        if (t != nullptr && t->GetHandicap() != 0)
            list.push_back({e.gameId, t->GetHandicap()});
    }
    std::vector<uint8_t> wire = EncodeLobbyHandicaps(list);
    if (!wire.empty())
        SendTo(to, kMsgLobbyHandicaps, wire.data(), int(wire.size()));
}

int CWeiQiServer::HandleUndoRequest(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    EXT_UNDO_T request;
    if (!Payload(msg, request))
        return 0;
    CWeiQiServer* self = Self(m);
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    CGoPlayer* p = t != nullptr ? SeatOf(t, s) : nullptr;
    if (p == nullptr || !p->Speaks(kExtUndo))
        return self->Refuse(self->GetPlayer(s), s, kMsgUndoRequest, request.gameId, kWhyBadRequest);
    const unsigned side = t->GetPlayer(GO_SIDE_BLACK) == p ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    CGoPlayer* other = t->GetDuiJia(side);
    // Checked before AskUndo, so that no request is left waiting on an opponent whose client
    // cannot answer it.
    if (other == nullptr || !other->Speaks(kExtUndo))
        return self->Refuse(p, s, kMsgUndoRequest, request.gameId, kWhyBadRequest);
    uint32_t move = 0;
    // AskUndo returns 0 on success, otherwise the reason that is passed on to the asker.
    if (const uint32_t why = t->AskUndo(side, move); why != 0)
        return self->Refuse(p, s, kMsgUndoRequest, request.gameId, why);
    self->SendRecord(other, kMsgUndoOffer, EXT_UNDO_T{kMsgUndoOffer, t->GetInstanceId(), move, 0});
    return 1;
}

int CWeiQiServer::HandleUndoAnswer(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    EXT_UNDO_T answer;
    if (!Payload(msg, answer))
        return 0;
    CWeiQiServer* self = Self(m);
    CGoInstance* t = self->GetGoInstance(int(answer.gameId));
    CGoPlayer* p = t != nullptr ? SeatOf(t, s) : nullptr;
    // The refusal looks the player up again by socket because p is null when the table is unknown
    // or the sender has no seat there.
    if (p == nullptr || !p->Speaks(kExtUndo) || answer.answer > 1)
        return self->Refuse(self->GetPlayer(s), s, kMsgUndoAnswer, answer.gameId, kWhyBadRequest);
    const unsigned side = t->GetPlayer(GO_SIDE_BLACK) == p ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    // If Black asked, asker is Black: Black's own answer is refused and White's goes through.
    const unsigned asker = t->PendingUndo(answer.moveNumber);
    // Only the opponent of the side that asked answers, and only the request that waits.
    if (asker == GO_SIDE_NONE || asker == side)
        return self->Refuse(p, s, kMsgUndoAnswer, answer.gameId, kWhyBadRequest);
    t->AnswerUndo(answer.answer == 1, self->NowMs());
    return 1;
}
