// The move path of FastBoard (judging, placing, taking stones), inline so that the
// engine's move compiles into one piece. Included by go_fast_board.cpp and logic_go.cpp only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "rules/go_fast_board.h"
#include "vexo/rules/qizi.h"
#include "vexo/rules/side.h"
#include "vexo/rules/weiqi_model.h"

namespace vexo::rules {

inline uint16_t FastBoard::NewGroup() {
    uint16_t g;
    if (freeSlots_.empty()) {
        g = nextSlot_++;
    } else {
        g = freeSlots_.back();
        freeSlots_.pop_back();
    }
    counts_[g] = {};
    return g;
}

inline void FastBoard::SetColor(unsigned p, unsigned color) {
    const unsigned x = px_[p], old = color_[p];
    const uint32_t bit = uint32_t{1} << py_[p];
    if (old != 0) {
        columns_[2 * x + (old == GO_SIDE_WHITE)] &= ~bit;
    }
    if (color != 0) {
        columns_[2 * x + (color == GO_SIDE_WHITE)] |= bit;
    }
    color_[p] = static_cast<uint8_t>(color);
    checkValid_ = std::min(checkValid_, x);  // later columns' scan states change
}

// SetColor of an empty point to 1 or 2, without branches.
inline void FastBoard::PutColor(unsigned p, unsigned color) {
    const unsigned x = px_[p];
    columns_[2 * x + (color == GO_SIDE_WHITE)] |= uint32_t{1} << py_[p];
    color_[p] = static_cast<uint8_t>(color);
    checkValid_ = std::min(checkValid_, x);
}

// SetColor of a stone to empty, without branches.
inline void FastBoard::ClearColor(unsigned p) {
    const unsigned x = px_[p];
    columns_[2 * x + (color_[p] == GO_SIDE_WHITE)] &= ~(uint32_t{1} << py_[p]);
    color_[p] = 0;
    checkValid_ = std::min(checkValid_, x);
}

namespace moves {

// For each code of four neighbour sides (2 bits each, neighbour k at bits 2k): bit k of
// nibble s is set when neighbour k has side s (0 empty, 1 white, 2 black, 3 the wall).
struct SideMasks {
    uint16_t of[256];
    constexpr SideMasks() : of() {
        for (unsigned code = 0; code < 256; ++code) {
            unsigned m = 0;
            for (unsigned k = 0; k < 4; ++k)
                m |= 1u << (4 * ((code >> (2 * k)) & 3u) + k);
            of[code] = static_cast<uint16_t>(m);
        }
    }
};
inline constexpr SideMasks kSideMasks;

// Bits set in a mask of the four neighbours.
inline unsigned CountFour(unsigned mask) {
    return (0x4332322132212110ull >> (4 * mask)) & 15u;
}

}  // namespace moves

// A group has at most 4 * n * n pseudo-liberties, each below n * n: their sum of squares
// fits 32 bits for every size.
static_assert(uint64_t{4} * GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE *
                  (GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE) * (GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE) <
              (uint64_t{1} << 32));

// One liberty: every pseudo-liberty is the same point (equality in Cauchy-Schwarz: the sum
// squared is the count times the sum of squares only when all the points are equal).
inline bool FastBoard::InAtari(const Counts& c) {
    return uint64_t{c.sum} * c.sum == uint64_t{c.libs} * c.squares;
}

// The neighbours' sides are judged as masks from one table, and their groups' liberties
// without branches (which side a neighbour has is as good as random, so branching on it
// mispredicts); an empty point and the wall belong to the slot kNoGroup, whose counts are
// never taken into account. Groups are told apart only when the move captures.
inline FastBoard::Verdict FastBoard::Try(unsigned p, unsigned color, unsigned ko,
                                         Plan& plan) const {
    const uint16_t* nb = &nbr_[p * 4];
    const uint8_t* colors = color_.data();
    const uint16_t* groups = group_.data();
    const Counts* counts = counts_.data();
    unsigned code = 0, atari = 0;
    for (unsigned k = 0; k < 4; ++k) {
        code |= unsigned{colors[nb[k]]} << (2 * k);
        atari |= unsigned{InAtari(counts[groups[nb[k]]])} << k;
    }
    const unsigned sides = moves::kSideMasks.of[code];
    const unsigned empty = sides & 15u;
    const unsigned friends = (sides >> (4 * color)) & 15u;
    const unsigned takes = (sides >> (4 * (color ^ 3u))) & atari;  // their last liberty is p
    plan.empty = empty;
    plan.friends = friends;
    plan.captured = 0;
    if (takes != 0) {
        static constexpr Verdict kByRetake[3] = {kLegal, kRefused, kNeedsScanOrder};
        return kByRetake[CaptureList(p, takes, ko, plan)];
    }
    // Every group of a normal board has a liberty: a friend without two is in atari.
    return (empty | (friends & ~atari)) != 0 ? kLegal : kRefused;  // else suicide
}

// The groups taken (neighbours `takes`), each once, in neighbour order. Returns 1 when the
// move retakes the ko with that one stone alone, 2 when it retakes it and takes another
// single stone too (kNeedsScanOrder in plan.captured's stead: see Try), else 0.
inline unsigned FastBoard::CaptureList(unsigned p, unsigned takes, unsigned ko, Plan& plan) const {
    const uint16_t* nb = &nbr_[p * 4];
    uint16_t seen[4] = {}, stone[4] = {}, size[4] = {};
    unsigned captured = 0, singles = 0;
    bool retakesKo = false;
    for (; takes != 0; takes &= takes - 1) {
        const unsigned q = nb[std::countr_zero(takes)];
        const uint16_t g = group_[q];
        bool again = false;
        for (unsigned i = 0; i < captured; ++i)
            again |= seen[i] == g;
        if (again)
            continue;
        const unsigned n = counts_[g].size;
        seen[captured] = g;
        stone[captured] = static_cast<uint16_t>(q);
        size[captured++] = static_cast<uint16_t>(n);
        if (n == 1) {
            ++singles;
            retakesKo |= q == ko;
        }
    }
    plan.captured = captured;
    std::memcpy(plan.capturedStone, stone, sizeof stone);
    std::memcpy(plan.capturedSize, size, sizeof size);
    return retakesKo ? (singles == 1 ? 1u : 2u) : 0u;
}

// Adds (sign 1) or takes away (sign -1) point q as a pseudo-liberty of each neighbour group,
// once per neighbour (so a group touching q twice counts it twice), without branches.
inline void FastBoard::ShiftNeighbours(unsigned q, int sign) {
    const uint16_t* nb = &nbr_[q * 4];
    const uint32_t libs = static_cast<uint32_t>(sign), sum = libs * q, squares = sum * q;
    for (unsigned k = 0; k < 4; ++k) {
        Counts& c = counts_[group_[nb[k]]];
        c.libs = static_cast<uint16_t>(c.libs + libs);
        c.sum += sum;
        c.squares += squares;
    }
}

// The empty neighbours of p become pseudo-liberties of group g. An empty neighbour lies on
// the board, at p + d with d one of -n, n, -1, 1: the sums over the neighbours of a mask are
// those of the offsets (kept per mask) moved by p.
inline void FastBoard::AddEmptyNeighbours(unsigned p, unsigned empty, Counts& c) const {
    const uint32_t count = moves::CountFour(empty), d = offsetSum_[empty];
    c.libs = static_cast<uint16_t>(c.libs + count);
    c.sum += count * p + d;
    c.squares += count * p * p + 2 * p * d + offsetSquares_[empty];
}

// Calls f(stone) for every stone of the group of stone `start`, walking its ring from there
// (any stone will do: no walk depends on the order).
template <class F>
inline void FastBoard::ForEachStone(unsigned start, F f) const {
    unsigned q = start;
    do {
        const unsigned next = next_[q];  // f may relink q
        f(q);
        q = next;
    } while (q != start);
}

inline void FastBoard::Place(unsigned p, unsigned color, const Plan& plan) {
    ShiftNeighbours(p, -1);  // p stops being a liberty of every neighbour group
    PutColor(p, color);
    if (plan.friends != 0) {
        Join(p, plan);
        return;
    }
    const uint16_t g = NewGroup();
    Counts& c = counts_[g];
    c.size = 1;
    c.first = c.last = key_[p];
    AddEmptyNeighbours(p, plan.empty, c);
    group_[p] = g;
    next_[p] = static_cast<uint16_t>(p);
}

// p joins its friends' groups into the largest. Pseudo-liberties add up: no shared ones to
// find. The neighbour stones stand for their groups in the rings' splices.
inline void FastBoard::Join(unsigned p, const Plan& plan) {
    const uint16_t* nb = &nbr_[p * 4];
    uint16_t joined[4] = {}, stone[4] = {};
    unsigned count = 0;
    for (unsigned f = plan.friends; f != 0; f &= f - 1) {
        const uint16_t q = nb[std::countr_zero(f)], h = group_[q];
        bool again = false;
        for (unsigned i = 0; i < count; ++i)
            again |= joined[i] == h;
        joined[count] = h;
        stone[count] = q;
        count += !again;
    }
    unsigned best = 0;
    for (unsigned i = 1; i < count; ++i) {
        if (counts_[joined[i]].size > counts_[joined[best]].size)
            best = i;
    }
    const uint16_t g = joined[best], a = stone[best];  // p goes into the ring after a
    for (unsigned i = 0; i < count; ++i) {
        if (i != best)
            MergeInto(g, a, joined[i], stone[i]);
    }
    Counts& c = counts_[g];
    next_[p] = next_[a];
    next_[a] = static_cast<uint16_t>(p);
    AddEmptyNeighbours(p, plan.empty, c);
    ++c.size;
    c.first = std::min(c.first, key_[p]);
    c.last = std::max(c.last, key_[p]);
    group_[p] = g;
}

inline void FastBoard::RemoveCaptured(const Plan& plan) {
    for (unsigned i = 0; i < plan.captured; ++i) {
        const unsigned q = plan.capturedStone[i];
        const uint16_t g = group_[q];
        if (counts_[g].size == 1) {
            RemoveStone(q, g);
        } else {
            RemoveGroup(g, q);
        }
    }
}

// RemoveGroup of a group of the one stone q: its neighbours are the other side's (or the
// slot kNoGroup).
inline void FastBoard::RemoveStone(unsigned q, uint16_t g) {
    ClearColor(q);
    group_[q] = kNoGroup;
    ShiftNeighbours(q, 1);
    freeSlots_.push_back(g);
}

inline void FastBoard::Play(unsigned p, unsigned color, const Plan& plan) {
    Place(p, color, plan);
    RemoveCaptured(plan);
}

inline unsigned FastBoard::StonesOf(unsigned q, uint16_t* out, unsigned* bits) const {
    unsigned count = 0;
    if (bits == nullptr) {
        ForEachStone(q, [&](unsigned r) { out[count++] = static_cast<uint16_t>(r); });
    } else {
        ForEachStone(q, [&](unsigned r) {
            out[count++] = static_cast<uint16_t>(r);
            bits[r >> 5] |= 1u << (r & 31);
        });
    }
    return count;
}

inline void FastBoard::ClearCapturedCells(const Plan& plan, CQiZi* cells) const {
    for (unsigned i = 0; i < plan.captured; ++i) {
        const unsigned q = plan.capturedStone[i];
        if (plan.capturedSize[i] == 1) {
            cells[q].clear();
            continue;
        }
        ForEachStone(q, [cells](unsigned r) { cells[r].clear(); });
    }
}

}  // namespace vexo::rules
