// Every public header of the net layer:
// sockets, the framed message layer, SOCKS proxies and the event socket.
#pragma once

#include "vexo/net/event_socket.h"
#include "vexo/net/msg.h"
#include "vexo/net/proxy_address.h"
#include "vexo/net/stream_filter.h"
#include "vexo/net/web_door.h"
#include "vexo/net/websocket_client.h"
#include "vexo/net/winsocket.h"
