#include "go_fast_board.h"

#include <bit>
#include <cstring>

namespace {

inline void SetBit(uint64_t* words, unsigned p) {
    words[p >> 6] |= uint64_t{1} << (p & 63);
}
inline void ClearBit(uint64_t* words, unsigned p) {
    words[p >> 6] &= ~(uint64_t{1} << (p & 63));
}

// Calls f(point) for every set bit.
template <class F>
inline void ForEachBit(const uint64_t* words, unsigned count, F f) {
    for (unsigned w = 0; w < count; ++w) {
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            f(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
        }
    }
}

}  // namespace

CGoFastBoard::CGoFastBoard(unsigned n) : m_n(n), m_points(n * n), m_words((n * n + 63) / 64) {
    m_color.assign(m_points, 0);
    m_group.assign(m_points, kNone);
    m_nbr.assign(static_cast<size_t>(m_points) * 4, kNone);
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            uint16_t* nb = &m_nbr[static_cast<size_t>(x + y * n) * 4];
            unsigned k = 0;
            if (y != 0)
                nb[k++] = static_cast<uint16_t>(x + (y - 1) * n);
            if (y + 1 != n)
                nb[k++] = static_cast<uint16_t>(x + (y + 1) * n);
            if (x != 0)
                nb[k++] = static_cast<uint16_t>(x - 1 + y * n);
            if (x + 1 != n)
                nb[k++] = static_cast<uint16_t>(x + 1 + y * n);
        }
    }
    m_stones.assign(static_cast<size_t>(m_points) * m_words, 0);
    m_libs.assign(static_cast<size_t>(m_points) * m_words, 0);
    m_size.assign(m_points, 0);
    m_freeSlots.clear();
    for (unsigned g = m_points; g-- > 0;) {
        m_freeSlots.push_back(static_cast<uint16_t>(g));
    }
}

uint16_t CGoFastBoard::NewGroup() {
    uint16_t g = m_freeSlots.back();
    m_freeSlots.pop_back();
    std::memset(Stones(g), 0, m_words * sizeof(uint64_t));
    std::memset(Libs(g), 0, m_words * sizeof(uint64_t));
    m_size[g] = 0;
    return g;
}

bool CGoFastBoard::OneLiberty(unsigned g) const {
    const uint64_t* l = Libs(g);
    bool seen = false;
    for (unsigned w = 0; w < m_words; ++w) {
        if (l[w] != 0) {
            if (seen || (l[w] & (l[w] - 1)) != 0) {
                return false;
            }
            seen = true;
        }
    }
    return seen;
}

unsigned CGoFastBoard::LibCount(unsigned g) const {
    const uint64_t* l = Libs(g);
    unsigned c = 0;
    for (unsigned w = 0; w < m_words; ++w) {
        c += static_cast<unsigned>(std::popcount(l[w]));
    }
    return c;
}

void CGoFastBoard::Load(const CQiZi* cells) {
    m_freeSlots.clear();
    for (unsigned g = m_points; g-- > 0;) {
        m_freeSlots.push_back(static_cast<uint16_t>(g));
    }
    for (unsigned p = 0; p < m_points; ++p) {
        m_color[p] = static_cast<uint8_t>(cells[p].GetSide());
        m_group[p] = kNone;
    }
    m_normal = true;
    std::vector<uint16_t> stack;
    for (unsigned p = 0; p < m_points; ++p) {
        if (m_color[p] == 0 || m_group[p] != kNone) {
            continue;
        }
        uint16_t g = NewGroup();
        stack.assign(1, static_cast<uint16_t>(p));
        m_group[p] = g;
        while (!stack.empty()) {
            unsigned q = stack.back();
            stack.pop_back();
            SetBit(Stones(g), q);
            ++m_size[g];
            for (unsigned k = 0; k < 4; ++k) {
                uint16_t r = m_nbr[q * 4 + k];
                if (r == kNone) {
                    break;
                }
                if (m_color[r] == 0) {
                    SetBit(Libs(g), r);
                } else if (m_color[r] == m_color[p] && m_group[r] == kNone) {
                    m_group[r] = g;
                    stack.push_back(r);
                }
            }
        }
        if (LibCount(g) == 0) {
            m_normal = false;
        }
    }
}

CGoFastBoard::Verdict CGoFastBoard::Try(unsigned p, unsigned color, unsigned ko, Plan& plan) const {
    bool emptyNeighbour = false, retakesKo = false;
    unsigned singles = 0;
    const uint16_t* nb = &m_nbr[p * 4];
    for (unsigned k = 0; k < 4 && nb[k] != kNone; ++k) {
        unsigned q = nb[k];
        if (m_color[q] == 0) {
            emptyNeighbour = true;
            continue;
        }
        uint16_t g = m_group[q];
        if (m_color[q] == color) {
            bool seen = false;
            for (unsigned i = 0; i < plan.friends; ++i)
                seen |= plan.friendGroup[i] == g;
            if (!seen)
                plan.friendGroup[plan.friends++] = g;
        } else {
            bool seen = false;
            for (unsigned i = 0; i < plan.enemies; ++i)
                seen |= plan.enemyGroup[i] == g;
            if (seen)
                continue;
            plan.enemyGroup[plan.enemies++] = g;
            if (OneLiberty(g)) {  // its last liberty is p
                unsigned i = plan.captured++;
                plan.capturedStone[i] = static_cast<uint16_t>(q);
                plan.capturedSize[i] = m_size[g];
                if (m_size[g] == 1) {
                    ++singles;
                    retakesKo |= q == ko;
                }
            }
        }
    }
    if (retakesKo) {
        return singles == 1 ? kRefused : kNeedsScanOrder;
    }
    if (plan.captured != 0 || emptyNeighbour) {
        return kLegal;
    }
    for (unsigned i = 0; i < plan.friends; ++i) {
        if (!OneLiberty(plan.friendGroup[i])) {  // p and at least one more
            return kLegal;
        }
    }
    return kRefused;  // suicide
}

void CGoFastBoard::MergeInto(uint16_t to, uint16_t from) {
    uint64_t *ts = Stones(to), *tl = Libs(to), *fs = Stones(from), *fl = Libs(from);
    for (unsigned w = 0; w < m_words; ++w) {
        ts[w] |= fs[w];
        tl[w] |= fl[w];
    }
    m_size[to] = static_cast<uint16_t>(m_size[to] + m_size[from]);
    ForEachBit(fs, m_words, [&](unsigned q) { m_group[q] = to; });
    m_freeSlots.push_back(from);
}

void CGoFastBoard::RemoveGroup(uint16_t g) {
    const uint64_t* s = Stones(g);
    ForEachBit(s, m_words, [&](unsigned q) {
        m_color[q] = 0;
        m_group[q] = kNone;
    });
    ForEachBit(s, m_words, [&](unsigned q) {
        const uint16_t* nb = &m_nbr[q * 4];
        for (unsigned k = 0; k < 4 && nb[k] != kNone; ++k) {
            if (m_color[nb[k]] != 0) {
                SetBit(Libs(m_group[nb[k]]), q);
            }
        }
    });
    m_freeSlots.push_back(g);
}

void CGoFastBoard::Play(unsigned p, unsigned color, const Plan& plan) {
    m_color[p] = static_cast<uint8_t>(color);
    uint16_t g;
    if (plan.friends == 0) {
        g = NewGroup();
    } else {
        g = plan.friendGroup[0];
        for (unsigned i = 1; i < plan.friends; ++i) {
            if (m_size[plan.friendGroup[i]] > m_size[g])
                g = plan.friendGroup[i];
        }
        for (unsigned i = 0; i < plan.friends; ++i) {
            if (plan.friendGroup[i] != g)
                MergeInto(g, plan.friendGroup[i]);
        }
    }
    SetBit(Stones(g), p);
    ++m_size[g];
    m_group[p] = g;
    uint64_t* libs = Libs(g);
    const uint16_t* nb = &m_nbr[p * 4];
    for (unsigned k = 0; k < 4 && nb[k] != kNone; ++k) {
        if (m_color[nb[k]] == 0)
            SetBit(libs, nb[k]);
    }
    ClearBit(libs, p);
    for (unsigned i = 0; i < plan.enemies; ++i) {
        ClearBit(Libs(plan.enemyGroup[i]), p);
    }
    for (unsigned i = 0; i < plan.captured; ++i) {
        RemoveGroup(m_group[plan.capturedStone[i]]);
    }
}

bool CGoFastBoard::CheckInvariants() const {
    std::vector<uint64_t> seen(m_words, 0), stones(m_words), libs(m_words);
    std::vector<uint16_t> stack;
    for (unsigned p = 0; p < m_points; ++p) {
        if (m_color[p] == 0) {
            if (m_group[p] != kNone)
                return false;
            continue;
        }
        if ((seen[p >> 6] >> (p & 63)) & 1)
            continue;
        std::fill(stones.begin(), stones.end(), 0);
        std::fill(libs.begin(), libs.end(), 0);
        unsigned count = 0;
        uint16_t g = m_group[p];
        if (g == kNone)
            return false;
        stack.assign(1, static_cast<uint16_t>(p));
        SetBit(seen.data(), p);
        while (!stack.empty()) {
            unsigned q = stack.back();
            stack.pop_back();
            if (m_group[q] != g)
                return false;
            SetBit(stones.data(), q);
            ++count;
            for (unsigned k = 0; k < 4; ++k) {
                uint16_t r = m_nbr[q * 4 + k];
                if (r == kNone)
                    break;
                if (m_color[r] == 0) {
                    SetBit(libs.data(), r);
                } else if (m_color[r] == m_color[p] && !((seen[r >> 6] >> (r & 63)) & 1)) {
                    SetBit(seen.data(), r);
                    stack.push_back(r);
                }
            }
        }
        const uint64_t* gs = &m_stones[static_cast<size_t>(g) * m_words];
        const uint64_t* gl = Libs(g);
        for (unsigned w = 0; w < m_words; ++w) {
            if (gs[w] != stones[w] || gl[w] != libs[w])
                return false;
        }
        if (m_size[g] != count)
            return false;
    }
    return true;
}
