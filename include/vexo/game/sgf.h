// A game record in Smart Game Format (FF[4], GM[1]) and the usual Go point notation.
#pragma once

#include <string>
#include <vector>

#include "vexo/core/export.h"

namespace vexo::game {

// Board coordinates used throughout the game: x is the column from the left, y the row
// from the top, both from 0. In the usual notation columns are letters A.. skipping I and
// rows are numbered from the bottom, so on 19 lines "D4" is x 3, y 15.

// Parses "D4" (case-insensitive) on a board of n lines; false when malformed or off board.
VEXO_API bool ParseGoPoint(const std::string& text, unsigned n, unsigned& x, unsigned& y);
// "D4" for (x, y) on n lines; empty when off board or n is over 25 (no letters left).
VEXO_API std::string FormatGoPoint(unsigned x, unsigned y, unsigned n);

// The moves and passes of one game, written as an SGF record. Out of memory: an edit that
// cannot be kept marks the record incomplete; an incomplete record writes nothing
// (ToString() is empty, Save() is false).
class VEXO_API CSgfRecord {
  public:
    // Precondition: 1 <= size <= 52 (SGF letters a-z, A-Z).
    explicit CSgfRecord(unsigned size = 19);

    void SetPlayers(const std::string& black, const std::string& white);
    // side 2 black, 1 white; a stone at (x, y).
    void AddMove(unsigned side, unsigned x, unsigned y);
    void AddPass(unsigned side);
    // Area result from a count: black's and white's points (no komi).
    void SetAreaResult(unsigned black, unsigned white);
    // Komi in tenths of a point (KM; 0 by default).
    void SetKomi(int tenths) { komiTenths_ = tenths; }
    // A result as SGF writes it ("B+R", "W+T", "W+6.5", "0"); RE appears only with one.
    void SetResult(const std::string& text) { result_ = text; }
    // Handicap stones of black on the fixed points (HA and AB; 0, the default, writes
    // neither); a count the board does not take (IsValidHandicap) is ignored.
    void SetHandicap(unsigned stones);
    unsigned GetHandicap() const { return handicap_; }
    // The date of the game, "YYYY-MM-DD" (DT; none by default).
    void SetDate(const std::string& date) { date_ = date; }
    unsigned GetSize() const { return size_; }
    size_t GetNumMoves() const { return moves_.size(); }
    // False once an edit was lost for lack of memory.
    bool IsComplete() const { return complete_; }

    // The whole record: (;FF[4]GM[1]CA[UTF-8]SZ[n]PB[..]PW[..]RE[..];B[dd];W[]...); empty
    // when the record is incomplete or memory runs out.
    std::string ToString() const;
    // Writes ToString() to path; false when the file cannot be written or there is
    // nothing to write.
    bool Save(const std::string& path) const;

  private:
    std::string Write() const;  // ToString's text; may throw std::bad_alloc

    struct Move {
        unsigned side;
        bool pass;
        unsigned x, y;
    };
    unsigned size_;
    std::string black_, white_, result_, date_;
    int komiTenths_ = 0;
    unsigned handicap_ = 0;
    std::vector<Move> moves_;
    bool complete_ = true;
};

}  // namespace vexo::game
