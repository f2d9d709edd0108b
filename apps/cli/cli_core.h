// The parts of vexo-cli that need no network: its command language and the text board it
// keeps from the server's start, move and capture messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::cli {

enum class CmdKind {
    kNone,  // empty line or comment
    kHelp,
    kQuit,
    kConnect,  // text = host, a = port
    kHello,    // text = name
    kList,
    kInfo,    // a = game id
    kCreate,  // a = size, b = side (1 white, 2 black)
    kJoin,    // a = game id
    kAccept,
    kDecline,
    kMove,  // a = x, b = y (0-based, x from the left, y from the top)
    kPass,
    kCount,
    kLeave,
    kBoard,
    kSave,   // text = file
    kSleep,  // a = milliseconds
    kWait,   // text = what ("start", "turn", "offer", "count", "end"), a = timeout in ms
};

struct CliCommand {
    CmdKind kind = CmdKind::kNone;
    std::string text;
    unsigned a = 0;
    unsigned b = 0;
};

// Parses one input line. boardSize is the size of the game being played (0 when none),
// used to read "D4". On failure returns false with a message for the user in `error`.
bool ParseCommand(const std::string& line, unsigned boardSize, CliCommand& out, std::string& error);

// The usage text of the command language.
const char* CommandHelp();

// Reads an unsigned decimal in [lo, hi]; false when malformed or out of range.
bool ParseUnsigned(const std::string& text, unsigned lo, unsigned hi, unsigned& out);

// A board of n lines as the client sees it.
class CliBoard {
  public:
    void Reset(unsigned n);
    unsigned Size() const { return n_; }
    // side 1 white, 2 black, 0 empty; out-of-board points are ignored.
    void Set(unsigned x, unsigned y, unsigned side);
    unsigned Get(unsigned x, unsigned y) const;
    // Clears every point whose bit (x + y*n) is set in the bitmap of `words` words.
    void ClearBitmap(const uint32_t* words, unsigned count);
    // Text drawing: row numbers from the bottom, columns A.. skipping I; X black, O white,
    // the last move in parentheses.
    std::string Draw() const;
    void SetLastMove(unsigned x, unsigned y) {
        lastX_ = x;
        lastY_ = y;
    }

  private:
    unsigned n_ = 0;
    std::vector<uint8_t> cells_;
    unsigned lastX_ = ~0u, lastY_ = ~0u;
};

// Points set in a bitmap of `count` words for a board of n lines.
unsigned CountBits(const uint32_t* words, unsigned count, unsigned n);

}  // namespace vexo::cli
