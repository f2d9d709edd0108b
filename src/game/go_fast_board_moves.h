// The move path of CGoFastBoard (judging, placing, taking stones), inline so that the
// engine's move compiles into one piece. Included by go_fast_board.cpp and logic_go.cpp only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/go_fast_board.h"
#include "vexo/game/qizi.h"
#include "vexo/game/side.h"

namespace gofast {

inline void SetBit(uint64_t* words, unsigned p) {
    words[p >> 6] |= uint64_t{1} << (p & 63);
}
inline void ClearBit(uint64_t* words, unsigned p) {
    words[p >> 6] &= ~(uint64_t{1} << (p & 63));
}
// Sets the bit and tells whether it was clear before.
inline bool AddBit(uint64_t* words, unsigned p) {
    uint64_t bit = uint64_t{1} << (p & 63);
    bool added = (words[p >> 6] & bit) == 0;
    words[p >> 6] |= bit;
    return added;
}

}  // namespace gofast

inline uint16_t CGoFastBoard::NewGroup() {
    uint16_t g;
    if (m_freeSlots.empty()) {
        g = m_nextSlot++;
    } else {
        g = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    std::memset(Stones(g), 0, 2 * m_words * sizeof(uint64_t));
    m_size[g] = 0;
    m_libCount[g] = 0;
    return g;
}

inline void CGoFastBoard::SetColor(unsigned p, unsigned color) {
    const unsigned x = m_px[p], old = m_color[p];
    const uint32_t bit = uint32_t{1} << m_py[p];
    if (old != 0) {
        m_columns[2 * x + (old == GO_SIDE_WHITE)] &= ~bit;
    }
    if (color != 0) {
        m_columns[2 * x + (color == GO_SIDE_WHITE)] |= bit;
    }
    m_color[p] = static_cast<uint8_t>(color);
    m_checkValid = std::min(m_checkValid, x);  // later columns' scan states change
}

// Works on locals and writes the plan once at the end: the plan's arrays could otherwise
// alias the board's, which would make every store reload the board's arrays.
inline CGoFastBoard::Verdict CGoFastBoard::Try(unsigned p, unsigned color, unsigned ko,
                                               Plan& plan) const {
    const uint16_t* nb = &m_nbr[p * 4];
    const uint8_t* colors = m_color.data();
    const uint16_t* groups = m_group.data();
    const uint16_t* libCounts = m_libCount.data();
    const uint16_t* sizes = m_size.data();
    unsigned empty = 0, friends = 0, enemies = 0, captured = 0, singles = 0;
    uint16_t friendGroup[4] = {}, enemyGroup[4] = {}, capturedStone[4] = {}, capturedSize[4] = {};
    bool retakesKo = false, friendKeepsLiberty = false;
    // The sides of the neighbours as masks first, without branches: which side a
    // neighbour has is as good as random, so branching on it mispredicts.
    unsigned friendMask = 0, enemyMask = 0;
    const unsigned opp = color ^ 3u;
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned c = colors[nb[k]];
        empty |= unsigned{c == 0} << k;
        friendMask |= unsigned{c == color} << k;
        enemyMask |= unsigned{c == opp} << k;
    }
    for (; friendMask != 0; friendMask &= friendMask - 1) {
        const uint16_t g = groups[nb[std::countr_zero(friendMask)]];
        bool seen = false;
        for (unsigned i = 0; i < friends; ++i)
            seen |= friendGroup[i] == g;
        if (!seen) {
            friendGroup[friends++] = g;
            friendKeepsLiberty |= libCounts[g] > 1;  // p and at least one more
        }
    }
    for (; enemyMask != 0; enemyMask &= enemyMask - 1) {
        const unsigned q = nb[std::countr_zero(enemyMask)];
        const uint16_t g = groups[q];
        bool seen = false;
        for (unsigned i = 0; i < enemies; ++i)
            seen |= enemyGroup[i] == g;
        if (seen)
            continue;
        enemyGroup[enemies++] = g;
        if (libCounts[g] == 1) {  // its last liberty is p
            const unsigned size = sizes[g];
            capturedStone[captured] = static_cast<uint16_t>(q);
            capturedSize[captured++] = static_cast<uint16_t>(size);
            if (size == 1) {
                ++singles;
                retakesKo |= q == ko;
            }
        }
    }
    plan.empty = empty;
    plan.friends = friends;
    plan.enemies = enemies;
    plan.captured = captured;
    std::memcpy(plan.friendGroup, friendGroup, sizeof friendGroup);
    std::memcpy(plan.enemyGroup, enemyGroup, sizeof enemyGroup);
    std::memcpy(plan.capturedStone, capturedStone, sizeof capturedStone);
    std::memcpy(plan.capturedSize, capturedSize, sizeof capturedSize);
    if (retakesKo) {
        return singles == 1 ? kRefused : kNeedsScanOrder;
    }
    if (captured != 0 || empty != 0 || friendKeepsLiberty) {
        return kLegal;
    }
    return kRefused;  // suicide
}

inline void CGoFastBoard::Place(unsigned p, unsigned color, const Plan& plan) {
    SetColor(p, color);
    uint16_t g;
    const uint16_t* nb = &m_nbr[p * 4];
    if (plan.friends == 0) {
        g = NewGroup();
    } else {
        // No recount: the groups' liberty counts are kept through the joins, then p goes
        // and new empty neighbours come.
        g = plan.friendGroup[0];
        for (unsigned i = 1; i < plan.friends; ++i) {
            if (m_size[plan.friendGroup[i]] > m_size[g])
                g = plan.friendGroup[i];
        }
        for (unsigned i = 0; i < plan.friends; ++i) {
            if (plan.friendGroup[i] != g)
                MergeInto(g, plan.friendGroup[i]);
        }
        uint64_t* libs = Libs(g);
        gofast::ClearBit(libs, p);
        unsigned count = m_libCount[g] - 1u;
        for (unsigned k = 0; k < 4; ++k) {  // every neighbour, a bit only for the empty ones
            const unsigned q = nb[k];
            const uint64_t bit = uint64_t{(plan.empty >> k) & 1u} << (q & 63);
            count += (libs[q >> 6] & bit) == 0 && bit != 0;
            libs[q >> 6] |= bit;
        }
        m_libCount[g] = static_cast<uint16_t>(count);
        gofast::SetBit(Stones(g), p);
        ++m_size[g];
        m_group[p] = g;
        UpdateEnemies(p, plan);
        return;
    }
    gofast::SetBit(Stones(g), p);
    ++m_size[g];
    m_group[p] = g;
    uint64_t* libs = Libs(g);
    for (unsigned k = 0; k < 4; ++k) {  // the wall point's bit is inside the set too
        libs[nb[k] >> 6] |= uint64_t{(plan.empty >> k) & 1u} << (nb[k] & 63);
    }
    m_libCount[g] = static_cast<uint16_t>((0x4332322132212110ull >> (4 * plan.empty)) & 15u);
    UpdateEnemies(p, plan);
}

// p was a liberty of every enemy neighbour group.
inline void CGoFastBoard::UpdateEnemies(unsigned p, const Plan& plan) {
    for (unsigned i = 0; i < plan.enemies; ++i) {
        uint16_t e = plan.enemyGroup[i];
        gofast::ClearBit(Libs(e), p);
        --m_libCount[e];
    }
}

inline void CGoFastBoard::RemoveCaptured(const Plan& plan) {
    for (unsigned i = 0; i < plan.captured; ++i) {
        const unsigned q = plan.capturedStone[i];
        const uint16_t g = m_group[q];
        if (m_size[g] == 1) {
            RemoveStone(q, g);
        } else {
            RemoveGroup(g);
        }
    }
}

// RemoveGroup of a group of the one stone q: its neighbours are the other side's.
inline void CGoFastBoard::RemoveStone(unsigned q, uint16_t g) {
    SetColor(q, 0);
    m_group[q] = kNone;
    const uint16_t* nb = &m_nbr[q * 4];
    for (unsigned k = 0; k < 4; ++k) {
        if (m_color[nb[k]] - 1u < 2u) {
            uint16_t h = m_group[nb[k]];
            m_libCount[h] = static_cast<uint16_t>(m_libCount[h] + gofast::AddBit(Libs(h), q));
        }
    }
    m_freeSlots.push_back(g);
}

inline void CGoFastBoard::Play(unsigned p, unsigned color, const Plan& plan) {
    Place(p, color, plan);
    RemoveCaptured(plan);
}

inline void CGoFastBoard::ClearCapturedCells(const Plan& plan, CQiZi* cells) const {
    for (unsigned i = 0; i < plan.captured; ++i) {
        const unsigned q = plan.capturedStone[i];
        if (plan.capturedSize[i] == 1) {
            cells[q].clear();
            continue;
        }
        const uint64_t* stones = Stones(m_group[q]);
        for (unsigned w = 0; w < m_words; ++w) {
            for (uint64_t bits = stones[w]; bits != 0; bits &= bits - 1) {
                cells[w * 64 + static_cast<unsigned>(std::countr_zero(bits))].clear();
            }
        }
    }
}
