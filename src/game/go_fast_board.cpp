/*
 * Keeps the groups of a Go position and their liberties up to date move by move, so a move is
 * judged from its neighbour groups alone. Load builds the state from the cells, Try reads it and
 * fills a Plan, and Play or its two halves, Place and RemoveCaptured, carry that Plan out. A Plan
 * holds slot numbers of the current state, so it is good only until the position changes. Describe
 * reads captured groups and must run before RemoveCaptured. Points are numbered x + y * n, while a
 * second, bordered copy of the colours runs column by column for ScanRecords.
 */
#include "go_fast_board.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vexo/game/chess_qi.h"

namespace {

// Point p lives in word p / 64 at bit p % 64: point 70 is bit 6 of word 1.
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

// Calls f(point) for every set bit.
template <class F>
inline void ForEachBit(const uint64_t* words, unsigned count, F f) {
    for (unsigned w = 0; w < count; ++w) {
        // bits & (bits - 1) drops the lowest set bit, so the points come in ascending order and
        // the loop runs once per set bit.
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            f(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
        }
    }
}

inline uint16_t FindRoot(uint16_t* parent, uint16_t a) {
    while (parent[a] != a) {
        // Path halving: each step hangs a node on its grandparent, which keeps later lookups short
        // without a second pass.
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

}  // namespace

// The bitmaps cover at least the words of the board's records (GoBitmapWords), so a
// captured group's points can be copied into a record as they are.
CGoFastBoard::CGoFastBoard(unsigned n)
    : m_n(n), m_points(n * n), m_words((GoBitmapWords(n) + 1) / 2) {
    m_color.assign(m_points, 0);
    m_group.assign(m_points, kNone);
    m_nbr.assign(static_cast<size_t>(m_points) * 4, kNone);
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            // Neighbours are packed to the front and the rest stays kNone, so loops may stop at
            // the first kNone. On a 19x19 board point 0 gets 19, 1, kNone, kNone.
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
    // Group slots are cleared when taken (NewGroup), not here.
    m_stones.resize(static_cast<size_t>(m_points) * m_words);
    // One slot per point is enough, as every group has at least one stone.
    m_libs.resize(static_cast<size_t>(m_points) * m_words);
    m_size.resize(m_points);
    m_libCount.resize(m_points);
    m_freeSlots.reserve(m_points);
    // Pushed in descending order, so slot 0 is the first to be popped.
    for (unsigned g = m_points; g-- > 0;) {
        m_freeSlots.push_back(static_cast<uint16_t>(g));
    }
    // The extra row and column at index 0 stay empty. They let ScanRecords look one step up and
    // one step left from any point without an edge test.
    m_scanColor.assign(static_cast<size_t>(n + 1) * (n + 1), 0);
    m_armOf.resize(m_scanColor.size());
    m_armParent.resize(m_points);
    m_armRecord.resize(m_points);
    m_freeMask.resize((m_points + 63) / 64);
}

// Takes no precaution against an empty free list: a slot is left whenever a stone is still to be
// added, because the existing groups cannot outnumber the stones. The bitmaps are cleared here
// since a freed slot keeps its old contents.
uint16_t CGoFastBoard::NewGroup() {
    uint16_t g = m_freeSlots.back();
    m_freeSlots.pop_back();
    std::memset(Stones(g), 0, m_words * sizeof(uint64_t));
    std::memset(Libs(g), 0, m_words * sizeof(uint64_t));
    m_size[g] = 0;
    m_libCount[g] = 0;
    return g;
}

unsigned CGoFastBoard::CountLibs(unsigned g) const {
    const uint64_t* l = Libs(g);
    unsigned c = 0;
    for (unsigned w = 0; w < m_words; ++w) {
        c += static_cast<unsigned>(std::popcount(l[w]));
    }
    return c;
}

// Both colour copies must change together, so every write goes through here. On a 19x19 board
// point 21 is x = 2, y = 1 and lands at 3 * 20 + 2 = 62 in the scan copy.
void CGoFastBoard::SetColor(unsigned p, unsigned color) {
    m_color[p] = static_cast<uint8_t>(color);
    m_scanColor[(p % m_n + 1) * (m_n + 1) + p / m_n + 1] = static_cast<uint8_t>(color);
}

void CGoFastBoard::Load(const CQiZi* cells) {
    m_freeSlots.clear();
    for (unsigned g = m_points; g-- > 0;) {
        m_freeSlots.push_back(static_cast<uint16_t>(g));
    }
    // All colours are set before any group is filled, because the fill reads the colours of points
    // further on.
    for (unsigned p = 0; p < m_points; ++p) {
        SetColor(p, cells[p].GetSide());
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
                    // A stone is marked when pushed, not when popped, so it enters the stack only
                    // once.
                    m_group[r] = g;
                    stack.push_back(r);
                }
            }
        }
        // Counted from the bitmap at the end, since an empty point touching several stones of the
        // group is one liberty.
        m_libCount[g] = static_cast<uint16_t>(CountLibs(g));
        if (m_libCount[g] == 0) {
            m_normal = false;
        }
    }
}

// ORs the differences of all points together, so the result is zero only if every side agrees.
bool CGoFastBoard::Matches(const CQiZi* cells) const {
    unsigned differ = 0;
    for (unsigned p = 0; p < m_points; ++p) {
        differ |= cells[p].GetSide() ^ m_color[p];
    }
    return differ == 0;
}

// The plan must come in with its counts at zero, since entries are appended to it. The board is
// not changed.
CGoFastBoard::Verdict CGoFastBoard::Try(unsigned p, unsigned color, unsigned ko, Plan& plan) const {
    bool emptyNeighbour = false, retakesKo = false;
    unsigned singles = 0;
    const uint16_t* nb = &m_nbr[p * 4];
    for (unsigned k = 0; k < 4 && nb[k] != kNone; ++k) {
        unsigned q = nb[k];
        unsigned c = m_color[q];
        if (c == 0) {
            emptyNeighbour = true;
            continue;
        }
        uint16_t g = m_group[q];
        if (c == color) {
            // One group can touch p on several sides; it is listed once, or Place would merge or
            // decrement it twice.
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
            if (m_libCount[g] == 1) {  // its last liberty is p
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
    // singles counts one-stone captures only. Taking the ko stone together with a three-stone
    // group still gives 1 and is refused; a second single stone leaves the answer to the scan
    // order.
    if (retakesKo) {
        return singles == 1 ? kRefused : kNeedsScanOrder;
    }
    // A capture frees a point next to p, and an empty neighbour is itself a liberty, so the new
    // stone can breathe either way.
    if (plan.captured != 0 || emptyNeighbour) {
        return kLegal;
    }
    for (unsigned i = 0; i < plan.friends; ++i) {
        if (m_libCount[plan.friendGroup[i]] > 1) {  // p and at least one more
            return kLegal;
        }
    }
    return kRefused;  // suicide
}

// Leaves the liberty count of the target stale and the played point still among its liberties;
// Place puts both right after the last merge.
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
    // All stones are taken off before liberties are handed out. In a single pass the group's own
    // remaining stones would still look like neighbours and be credited too.
    ForEachBit(s, m_words, [&](unsigned q) {
        SetColor(q, 0);
        m_group[q] = kNone;
    });
    ForEachBit(s, m_words, [&](unsigned q) {
        const uint16_t* nb = &m_nbr[q * 4];
        for (unsigned k = 0; k < 4 && nb[k] != kNone; ++k) {
            if (m_color[nb[k]] != 0) {
                uint16_t h = m_group[nb[k]];
                // AddBit yields 1 only for a new liberty, so a group touching q on two sides gains
                // one, not two.
                m_libCount[h] = static_cast<uint16_t>(m_libCount[h] + AddBit(Libs(h), q));
            }
        }
    });
    // Freed last, because the slot's bitmap drives both passes above.
    m_freeSlots.push_back(g);
}

// Leaves captured groups on the board with zero liberties until RemoveCaptured runs; in between,
// Describe can still read them.
void CGoFastBoard::Place(unsigned p, unsigned color, const Plan& plan) {
    SetColor(p, color);
    uint16_t g;
    if (plan.friends == 0) {
        g = NewGroup();
    } else {
        g = plan.friendGroup[0];
        for (unsigned i = 1; i < plan.friends; ++i) {
            // The largest group absorbs the others, as a merge relabels every stone of the
            // absorbed one: with sizes 12 and 3, three stones change slot.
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
    // Friendly groups carried p as a liberty, so it must go before the count.
    ClearBit(libs, p);
    m_libCount[g] = static_cast<uint16_t>(CountLibs(g));
    for (unsigned i = 0; i < plan.enemies; ++i) {
        uint16_t e = plan.enemyGroup[i];
        ClearBit(Libs(e), p);
        // p was a liberty of each adjacent enemy group and each is listed once, so one decrement
        // is exact. A captured group drops from 1 to 0.
        --m_libCount[e];
    }
}

void CGoFastBoard::RemoveCaptured(const Plan& plan) {
    for (unsigned i = 0; i < plan.captured; ++i) {
        // The slot is looked up through a stone of the group, and removing one captured group
        // leaves the others' stones in place.
        RemoveGroup(m_group[plan.capturedStone[i]]);
    }
}

void CGoFastBoard::Play(unsigned p, unsigned color, const Plan& plan) {
    // Placing comes first. The other way round, the plan's enemy slots would already be free and
    // NewGroup could hand one of them to the new stone; this way RemoveGroup also credits the
    // freed points to the mover's group.
    Place(p, color, plan);
    RemoveCaptured(plan);
}

// out needs room for plan.captured entries. Each one points into the group's slot rather than
// holding a copy, so it must be used before that slot is taken again. Without records, the record
// fields are 0 and the order is that of the plan.
void CGoFastBoard::Describe(const Plan& plan, CapturedGroup* out, bool records) {
    const unsigned n = m_n;
    unsigned last = 0;
    for (unsigned i = 0; i < plan.captured; ++i) {
        uint16_t g = m_group[plan.capturedStone[i]];
        // The scan runs x outer, y inner: its last stone has the largest x * n + y.
        unsigned best = 0, bestKey = 0;
        ForEachBit(Stones(g), m_words, [&](unsigned q) {
            // Turns the point number into scan order: on a 19x19 board point 21 (x = 2, y = 1) has
            // key 2 * 19 + 1 = 39.
            unsigned key = (q % n) * n + q / n;
            if (key >= bestKey) {
                bestKey = key;
                best = q;
            }
        });
        last = std::max(last, bestKey);
        out[i] = {0, m_size[g], best, Stones(g)};
    }
    if (!records) {
        return;
    }
    unsigned found[4];
    ScanRecords(last, plan.capturedStone, plan.captured, found);
    for (unsigned i = 0; i < plan.captured; ++i) {
        out[i].record = found[i];
    }
    std::sort(out, out + plan.captured,
              [](const CapturedGroup& a, const CapturedGroup& b) { return a.record < b.record; });
}

// The first pass of the board's group scan (CWeiQiModel::ScanGroups), stopped after scan
// key `last`: stones are labelled with arms, arms joined with a union-find, a new arm takes
// the lowest free record and at a meeting the Left arm's record is freed. A group's record
// is final once the scan has passed its last stone: later stones never meet it.
void CGoFastBoard::ScanRecords(unsigned last, const uint16_t* stones, unsigned count,
                               unsigned* records) {
    const unsigned n = m_n, stride = n + 1;
    const uint8_t* const color = m_scanColor.data();
    uint16_t* const armOf = m_armOf.data();
    uint16_t* const parent = m_armParent.data();
    uint16_t* const record = m_armRecord.data();
    uint64_t* const freeMask = m_freeMask.data();
    const size_t maskWords = m_freeMask.size();
    // A set bit marks a free record. The last word is cut to the board: 361 points take six words,
    // with 41 bits used in the last.
    for (size_t w = 0; w < maskWords; ++w) {
        unsigned left = m_points - static_cast<unsigned>(w * 64);
        freeMask[w] = left >= 64 ? ~uint64_t{0} : ((uint64_t{1} << left) - 1);
    }
    uint16_t arms = 0;
    const unsigned lastX = last / n, lastY = last % n;
    for (unsigned x = 0; x <= lastX; ++x) {
        const unsigned base = (x + 1) * stride + 1;
        // The final column ends just after the last stone of interest; earlier columns run in
        // full.
        const unsigned end = base + (x == lastX ? lastY + 1 : n);
        for (unsigned s = base; s < end; ++s) {
            const unsigned c = color[s];
            if (c == 0) {
                continue;
            }
            uint16_t g = kNone;
            if (color[s - 1] == c) {
                g = armOf[s - 1];  // labelled just before: still a root
            }
            if (color[s - stride] == c) {
                uint16_t l = FindRoot(parent, armOf[s - stride]);
                if (g == kNone) {
                    g = l;
                } else if (l != g) {
                    // The arm above keeps its label and record. If the left arm had record 0 and
                    // the upper one 1, the joined arm keeps 1 and the next new arm gets 0.
                    parent[l] = g;
                    unsigned r = record[l];
                    freeMask[r >> 6] |= uint64_t{1} << (r & 63);
                }
            }
            if (g == kNone) {
                // Arm numbers are not reused, unlike records, so there are at most as many as
                // stones, which is what the arrays are sized for.
                g = arms++;
                parent[g] = g;
                size_t w = 0;
                while (freeMask[w] == 0) {
                    ++w;
                }
                record[g] = static_cast<uint16_t>(w * 64 + std::countr_zero(freeMask[w]));
                freeMask[w] &= freeMask[w] - 1;
            }
            armOf[s] = g;
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        unsigned q = stones[i];
        unsigned s = (q % n + 1) * stride + q / n + 1;
        // The stone's own arm may have been joined to another since it was labelled, so the record
        // is read at the root.
        records[i] = record[FindRoot(parent, armOf[s])];
    }
}

// Refills each group from the colours and compares it with its slot. Two separate groups sharing a
// slot also fail, since the stored stones then cannot equal both fills.
bool CGoFastBoard::CheckInvariants() const {
    std::vector<uint64_t> seen(m_words, 0), stones(m_words), libs(m_words);
    std::vector<uint16_t> stack;
    for (unsigned p = 0; p < m_points; ++p) {
        if (m_scanColor[(p % m_n + 1) * (m_n + 1) + p / m_n + 1] != m_color[p])
            return false;
        if (m_color[p] == 0) {
            if (m_group[p] != kNone)
                return false;
            continue;
        }
        // Stones reached by an earlier fill were checked with their group.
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
        const uint64_t* gs = Stones(g);
        const uint64_t* gl = Libs(g);
        for (unsigned w = 0; w < m_words; ++w) {
            if (gs[w] != stones[w] || gl[w] != libs[w])
                return false;
        }
        if (m_size[g] != count || m_libCount[g] != CountLibs(g))
            return false;
    }
    return true;
}
