// Every public header of the game layer:
// the Go rules engine, the wire protocol, the game server and client.
#pragma once

#include "vexo/game/chess_qi.h"
#include "vexo/game/dragon.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/logic_go.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/qizi.h"
#include "vexo/game/sgf.h"
#include "vexo/game/side.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/game/weiqi_model.h"
#include "vexo/game/weiqi_server.h"
