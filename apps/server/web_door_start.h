// vexo-server's web door: the browser client's files and its WebSocket, on a port of its own.
#pragma once

#include <string>

#include "vexo/game/weiqi_server.h"
#include "vexo/net/web_door.h"

namespace vexo::server {

// Where the web client's files are when --web-root is not given: beside the installed
// program (PREFIX/share/vexo/web), else the source tree's build of them.
std::string DefaultWebRoot(const char* argv0);

// Opens the door on `port` of `server` (started) with the files of `root` and the allowed
// origins (comma-separated; empty: the server's own). False, with a line on standard
// error, when the files cannot be read or the port cannot be opened.
bool StartWebDoor(CWeiQiServer& server, vexo::net::WebDoor& door, unsigned port,
                  const std::string& root, const std::string& origins);

}  // namespace vexo::server
