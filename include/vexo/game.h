// Every public header of the game layer:
// the wire protocol, the game server and client, game records (SGF).
#pragma once

#include "vexo/game/go_instance.h"
#include "vexo/game/handicap.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/sgf.h"
#include "vexo/game/text_rules.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/game/weiqi_server.h"
