// Umbrella header: every public header of libvexo.
#pragma once

#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"
#include "vexo/core/objlist.h"

// net
#include "vexo/net/event_socket.h"
#include "vexo/net/msg.h"
#include "vexo/net/thread_annotations.h"
#include "vexo/net/winsocket.h"

// Go rules
#include "vexo/game/chess_qi.h"
#include "vexo/game/dragon.h"
#include "vexo/game/logic_go.h"
#include "vexo/game/qizi.h"
#include "vexo/game/weiqi_model.h"

// game: protocol, game records, tables, server and client
#include "vexo/game/go_instance.h"
#include "vexo/game/protocol.h"
#include "vexo/game/sgf.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/game/weiqi_server.h"

// net: SOCKS
#include "vexo/net/proxy_address.h"
