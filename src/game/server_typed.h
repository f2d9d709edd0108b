// The typed adapter of the server's message handlers: the static entry the dispatch table
// names decodes the payload as its record (a short payload is dropped, as every handler
// must) and hands the record to the handler's body.
#pragma once

#include "game/game_payload.h"
#include "vexo/game/weiqi_server.h"

template <class T, int (*On)(CWeiQiServer*, winSocketEx*, T&)>
int CWeiQiServer::Typed(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    T record;
    if (!vexo::game::Payload(msg, record))
        return 0;
    return On(Self(m), s, record);
}
