// A seat token kept on disk, so that a client started again after a crash reclaims the
// seat the server still keeps for it. One file per server and player name, mode 0600,
// under $XDG_STATE_HOME/vexo/ ($HOME/.local/state/vexo/ when that is not set); the
// token is a secret: it is never printed.
#pragma once

#include <cstdint>
#include <string>

#include "vexo/game/protocol_ext.h"

namespace vexo::app {

class GameSession;

class SeatTokenFile {
  public:
    // The file for player `name` on host:port (host and name are written in hex in the
    // file name, so that no name can reach another path). Empty when no state folder is
    // known.
    static std::string PathFor(const std::string& host, unsigned port, const std::string& name);

    explicit SeatTokenFile(std::string path) : path_(std::move(path)) {}
    // The token kept in the file; false when there is none (or it is not a token).
    bool Load(uint8_t (&token)[game::kSeatTokenBytes]) const;
    // Writes the session's token while it holds a seat in a game, removes the file once it
    // does not (the game ended, was left, or the seat was lost). False with the reason in
    // error when the file cannot be written; the game goes on all the same.
    bool Update(const GameSession& session, std::string& error);
    // Removes the file (a token the server no longer knows).
    void Remove();

  private:
    std::string path_;
    bool saved_ = false;
};

}  // namespace vexo::app
