// Every public header of the game layer:
// the wire protocol, the game server and client, game records (SGF), names, accounts
// and ratings.
#pragma once

#include "vexo/game/account_book.h"
#include "vexo/game/cluster_directory.h"
#include "vexo/game/cluster_memory.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/handicap.h"
#include "vexo/game/login_throttle.h"
#include "vexo/game/player_names.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/rating.h"
#include "vexo/game/server_limits.h"
#include "vexo/game/sgf.h"
#include "vexo/game/table_journal.h"
#include "vexo/game/text_rules.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/game/weiqi_server.h"
