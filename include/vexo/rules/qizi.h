// One point of a Go board: a single 32-bit value word holding the stone, the index of
// the group record the point belongs to, and free flag bits for the host program.
#pragma once

#include "vexo/core/export.h"
#include "vexo/rules/side.h"

class VEXO_API CQiZi {
  public:
    static constexpr unsigned kWhiteBit = 0x80000000u;
    static constexpr unsigned kBlackBit = 0x40000000u;
    // Group-index field: bits 0-9, enough for every group and empty-region index on
    // boards of up to 31 lines (at most n*n + 1). Bits 10-29 are free for host flags.
    static constexpr unsigned kDragonMask = 0x3ffu;

    CQiZi() = default;

    // 2 sets the black bit, 1 the white bit (neither clears the other), 0 clears both
    // and keeps the rest of the word; any other value changes nothing.
    void SetSide(unsigned side) {
        if (side == GO_SIDE_BLACK) {
            value_ |= kBlackBit;
        } else if (side == GO_SIDE_WHITE) {
            value_ |= kWhiteBit;
        } else if (side == GO_SIDE_NONE) {
            value_ &= ~(kBlackBit | kWhiteBit);
        }
    }
    // Black wins when both bits are set.
    unsigned GetSide() const {
        if (value_ & kBlackBit) {
            return GO_SIDE_BLACK;
        }
        return (value_ & kWhiteBit) ? GO_SIDE_WHITE : GO_SIDE_NONE;
    }
    // Stone, group index and flags all go.
    void clear() { value_ = 0; }
    void SetValue(unsigned value) { value_ = value; }
    unsigned GetValue() const { return value_; }

    void SetFlag(unsigned mask) { value_ |= mask; }
    void ClrFlag(unsigned mask) { value_ &= ~mask; }
    int IsFlagSet(unsigned mask) const { return (value_ & mask) ? 1 : 0; }

    // Replaces the group-index field (index & kDragonMask) and keeps every other bit.
    void SetDragon(unsigned index) { value_ = (value_ & ~kDragonMask) | (index & kDragonMask); }
    unsigned GetDragonIndex() const { return value_ & kDragonMask; }

  private:
    unsigned value_ = 0;
};
