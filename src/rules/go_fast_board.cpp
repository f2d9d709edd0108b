// The fast board: the shared neighbour tables of a size, loading from cells, joins and
// removals of groups, which records the board's scan gives captured groups (the record
// scan by runs of stones), and the invariant check.
#include "rules/go_fast_board.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <mutex>

#include "rules/go_fast_board_moves.h"
#include "vexo/rules/chess_qi.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/weiqi_model.h"

namespace vexo::rules {

namespace {

inline void SetBit(uint64_t* words, unsigned p) {
    words[p >> 6] |= uint64_t{1} << (p & 63);
}

// The highest set bit (bits must not be 0).
inline unsigned HighestBit(uint32_t bits) {
    return 31u - static_cast<unsigned>(std::countl_zero(bits));
}

}  // namespace

namespace {

// Neighbours and coordinates of every point of a board of n lines, made once per size and
// shared by every board of that size (read-only once made).
struct Geometry {
    std::vector<uint16_t> nbr;
    std::vector<uint8_t> px, py;
    std::vector<uint16_t> key, point;  // a point's place in scan order, and back
};

const Geometry& GeometryFor(unsigned n) {
    static Geometry geometry[GO_MAX_GAME_SIZE + 1];
    static std::once_flag made[GO_MAX_GAME_SIZE + 1];
    std::call_once(made[n], [n] {
        Geometry& g = geometry[n];
        const unsigned points = n * n;
        g.px.resize(points);
        g.py.resize(points);
        g.key.resize(points);
        g.point.resize(points);
        g.nbr.assign(static_cast<size_t>(points) * 4, static_cast<uint16_t>(points));
        for (unsigned y = 0; y < n; ++y) {
            for (unsigned x = 0; x < n; ++x) {
                const unsigned p = x + y * n;
                g.px[p] = static_cast<uint8_t>(x);
                g.py[p] = static_cast<uint8_t>(y);
                g.key[p] = static_cast<uint16_t>(x * n + y);
                g.point[x * n + y] = static_cast<uint16_t>(p);
                uint16_t* nb = &g.nbr[static_cast<size_t>(p) * 4];
                if (y != 0)
                    nb[0] = static_cast<uint16_t>(p - n);
                if (y + 1 != n)
                    nb[1] = static_cast<uint16_t>(p + n);
                if (x != 0)
                    nb[2] = static_cast<uint16_t>(p - 1);
                if (x + 1 != n)
                    nb[3] = static_cast<uint16_t>(p + 1);
            }
        }
    });
    return geometry[n];
}

}  // namespace

// The bitmaps cover at least the words of the board's records (GoBitmapWords), so a
// captured group's points can be copied into a record as they are.
FastBoard::FastBoard(unsigned n) : n_(n), points_(n * n), words_((GoBitmapWords(n) + 1) / 2) {
    const Geometry& geometry = GeometryFor(n);
    nbr_ = geometry.nbr.data();
    px_ = geometry.px.data();
    py_ = geometry.py.data();
    key_ = geometry.key.data();
    pointAt_ = geometry.point.data();
    color_.assign(points_ + 1, 0);
    color_[points_] = kWall;
    group_.assign(points_ + 1, kNoGroup);
    next_.assign(points_ + 1, 0);
    // Slot kNoGroup and one slot per point (more groups than points cannot be).
    const size_t slots = static_cast<size_t>(points_) + 1;
    counts_.assign(slots, Counts{});
    const uint32_t offsets[4] = {0u - n, n, 0u - 1u, 1u};
    for (unsigned mask = 0; mask < 16; ++mask) {
        offsetSum_[mask] = offsetSquares_[mask] = 0;
        for (unsigned k = 0; k < 4; ++k) {
            if ((mask >> k) & 1u) {
                offsetSum_[mask] += offsets[k];
                offsetSquares_[mask] += offsets[k] * offsets[k];
            }
        }
    }
    freeSlots_.reserve(64);
    columns_.assign(static_cast<size_t>(n) * 2, 0);
    const size_t maskWords = (points_ + 63) / 64;
    // Rows past the first are written before they are read. No record beyond the board's is
    // ever free.
    checkFree_.reset(new uint64_t[(n + 1) * kMaskWords]);
    std::fill(&checkFree_[0], &checkFree_[kMaskWords], 0);
    // Rows of 32 entries, copied whole (a copy of a size known here is inline).
    checkRun_.resize(static_cast<size_t>(n + 2) * 32);
    for (size_t w = 0; w < maskWords; ++w) {  // before the first column every record is free
        unsigned left = points_ - static_cast<unsigned>(w * 64);
        checkFree_[w] = left >= 64 ? ~uint64_t{0} : ((uint64_t{1} << left) - 1);
    }
}

void FastBoard::Load(const CQiZi* cells) {
    freeSlots_.clear();
    nextSlot_ = 1;
    std::fill(columns_.begin(), columns_.end(), 0);
    std::fill(color_.begin(), color_.begin() + points_, 0);
    checkValid_ = 0;
    for (unsigned p = 0; p < points_; ++p) {
        SetColor(p, cells[p].GetSide());
        group_[p] = kNoGroup;
    }
    normal_ = true;
    std::vector<uint16_t> stack;
    for (unsigned p = 0; p < points_; ++p) {
        if (color_[p] == 0 || group_[p] != kNoGroup) {
            continue;
        }
        uint16_t g = NewGroup();
        stack.assign(1, static_cast<uint16_t>(p));
        group_[p] = g;
        Counts& c = counts_[g];
        c.first = c.last = key_[p];
        next_[p] = static_cast<uint16_t>(p);
        while (!stack.empty()) {
            unsigned q = stack.back();
            stack.pop_back();
            if (q != p) {  // into the ring after p
                next_[q] = next_[p];
                next_[p] = static_cast<uint16_t>(q);
            }
            ++c.size;
            c.first = std::min(c.first, key_[q]);
            c.last = std::max(c.last, key_[q]);
            for (unsigned k = 0; k < 4; ++k) {
                uint16_t r = nbr_[q * 4 + k];
                if (color_[r] == 0) {
                    ++c.libs;
                    c.sum += r;
                    c.squares += r * r;
                } else if (color_[r] == color_[p] && group_[r] == kNoGroup) {
                    group_[r] = g;
                    stack.push_back(r);
                }
            }
        }
        if (c.libs == 0) {
            normal_ = false;
        }
    }
}

bool FastBoard::Matches(const CQiZi* cells) const {
    unsigned differ = 0;
    for (unsigned p = 0; p < points_; ++p) {
        differ |= cells[p].GetSide() ^ color_[p];
    }
    return differ == 0;
}

void FastBoard::MergeInto(uint16_t to, unsigned toStone, uint16_t from, unsigned fromStone) {
    Counts &t = counts_[to], &f = counts_[from];
    t.libs = static_cast<uint16_t>(t.libs + f.libs);
    t.size = static_cast<uint16_t>(t.size + f.size);
    t.sum += f.sum;
    t.squares += f.squares;
    ForEachStone(fromStone, [&](unsigned q) { group_[q] = to; });
    // Two rings become one when a stone of each swaps its link.
    std::swap(next_[toStone], next_[fromStone]);
    t.first = std::min(t.first, f.first);
    t.last = std::max(t.last, f.last);
    freeSlots_.push_back(from);
}

void FastBoard::RemoveGroup(uint16_t g, unsigned stone) {
    // Each stone becomes a pseudo-liberty of every neighbour group without branches: an
    // empty neighbour or the wall gives it to the slot kNoGroup, one of the group's own
    // stones to the group itself, which goes.
    ForEachStone(stone, [&](unsigned q) {
        ClearColor(q);
        group_[q] = kNoGroup;
        ShiftNeighbours(q, 1);
    });
    freeSlots_.push_back(g);
}

void FastBoard::Describe(const Plan& plan, CapturedGroup* out, bool records) {
    const unsigned n = n_;
    unsigned lastKey = 0, pending = 0, firstKeys[4], lastKeys[4];
    for (unsigned i = 0; i < plan.captured; ++i) {
        const uint16_t g = group_[plan.capturedStone[i]];
        // The scan runs x outer, y inner: its last stone has the largest x * n + y.
        const unsigned bestKey = counts_[g].last, best = pointAt_[bestKey];
        firstKeys[i] = counts_[g].first;
        lastKeys[i] = bestKey;
        out[i] = {0, false, counts_[g].size, best, px_[best], py_[best]};
        // A group that ends in a column whose state after it is stored needs no scan.
        if (px_[best] + 1u <= checkValid_) {
            out[i].record = RecordOf(best, n);
            out[i].known = true;
        } else {
            pending |= 1u << i;
            lastKey = std::max(lastKey, bestKey);
        }
    }
    if (!records) {
        return;
    }
    if (pending != 0 && InScanOrder(plan.captured, firstKeys, lastKeys, out)) {
        assert(RecordsAgree(out, plan.captured, lastKey));
        return;
    }
    if (pending != 0) {
        ScanRecords(lastKey / n, lastKey % n);
        for (unsigned i = 0; i < plan.captured; ++i) {
            if ((pending >> i) & 1u) {
                out[i].record = RecordOf(out[i].lastPoint, lastKey / n);
                out[i].known = true;
            }
        }
    }
    std::sort(out, out + plan.captured,
              [](const CapturedGroup& a, const CapturedGroup& b) { return a.record < b.record; });
}

// Records are taken lowest free first: when a partial group takes record r, every record
// below r is in use, and one below r can be free later only after a join gave one back.
// Only a run's top stone without a left neighbour of its side takes a record, and only a
// stone whose up neighbour and left neighbour (the top of its run) have its side can give
// one back. So with `freed` a bound on the free records below the record of the group
// that starts at fa (one more at each such join after fa, one fewer at each new run, which
// takes the lowest), a group that starts at fb and ends at lb (after fa's group ends) has
// the higher record when the bound is 0 wherever it can take its record.
bool FastBoard::RecordsGrow(unsigned fa, unsigned fb, unsigned lb) const {
    const unsigned n = n_;
    unsigned freed = 0;
    for (unsigned x = fa / n; x <= lb / n; ++x) {
        const uint32_t b = columns_[2 * x], w = columns_[2 * x + 1];
        const uint32_t bp = x ? columns_[2 * x - 2] : 0, wp = x ? columns_[2 * x - 1] : 0;
        const uint32_t fresh = (b & ~(b << 1) & ~bp) | (w & ~(w << 1) & ~wp);
        const uint32_t joins = (b & (b << 1) & bp & ~(bp << 1)) | (w & (w << 1) & wp & ~(wp << 1));
        uint32_t events = fresh | joins;
        if (x == fa / n) {
            events &= ~((2u << (fa % n)) - 1);  // after fa
        }
        if (x == lb / n) {
            events &= (2u << (lb % n)) - 1;  // up to lb
        }
        for (; events != 0; events &= events - 1) {
            const unsigned y = static_cast<unsigned>(std::countr_zero(events));
            if ((joins >> y) & 1u) {
                ++freed;
                continue;
            }
            if (freed != 0 && x * n + y >= fb) {
                return false;
            }
            freed -= freed != 0;
        }
    }
    return true;
}

// Groups that follow one another in scan order, each pair with RecordsGrow, have records in
// that order. Then out is sorted so, records left to IndexOf, and true.
bool FastBoard::InScanOrder(unsigned count, const unsigned* firstKeys, const unsigned* lastKeys,
                            CapturedGroup* out) const {
    unsigned order[4];
    for (unsigned i = 0; i < count; ++i) {  // insertion sort of at most four
        unsigned j = i;
        for (; j > 0 && firstKeys[order[j - 1]] > firstKeys[i]; --j) {
            order[j] = order[j - 1];
        }
        order[j] = i;
    }
    for (unsigned i = 0; i + 1 < count; ++i) {
        const unsigned a = order[i], b = order[i + 1];
        if (lastKeys[a] >= firstKeys[b] || !RecordsGrow(firstKeys[a], firstKeys[b], lastKeys[b])) {
            return false;
        }
    }
    CapturedGroup sorted[4];
    for (unsigned i = 0; i < count; ++i) {
        sorted[i] = out[order[i]];
    }
    std::copy(sorted, sorted + count, out);
    return true;
}

// Checks an order found without records against the records (for debug builds: the scan
// only fills its stored state, which later scans would fill alike).
bool FastBoard::RecordsAgree(const CapturedGroup* out, unsigned count, unsigned lastKey) {
    ScanRecords(lastKey / n_, lastKey % n_);
    for (unsigned i = 0; i + 1 < count; ++i) {
        if (RecordOf(out[i].lastPoint, lastKey / n_) >=
            RecordOf(out[i + 1].lastPoint, lastKey / n_))
            return false;
    }
    return true;
}

unsigned FastBoard::IndexOf(const CDragon& record) {
    unsigned x, y;
    record.GetJieZi(x, y);
    const unsigned q = x + y * n_;
    if (x + 1u <= checkValid_) {
        return RecordOf(q, n_) + 1;
    }
    ScanRecords(x, y);
    return RecordOf(q, x) + 1;
}

// The record of the group whose last stone is q, from the stored state after q's column
// (the spare row when that column is `spareColumn`, where the last scan stopped).
unsigned FastBoard::RecordOf(unsigned q, unsigned spareColumn) const {
    const unsigned x = px_[q], y = py_[q];
    const uint32_t c = columns_[2 * x + (color_[q] == GO_SIDE_WHITE)];
    const unsigned top = HighestBit(c & ~(c << 1) & ((2u << y) - 1));
    return checkRun_[(x == spareColumn ? n_ + 1 : x + 1) * 32 + top];
}

namespace {

// `low`: no free record below word low (kept by the caller across takes and frees).
inline uint16_t TakeRecord(uint64_t* freeMask, size_t& low) {
    while (freeMask[low] == 0) {
        ++low;
    }
    uint16_t r = static_cast<uint16_t>(low * 64 + std::countr_zero(freeMask[low]));
    freeMask[low] &= freeMask[low] - 1;
    return r;
}

// Renames partial group `from` to `to` in a row of runs. Every entry, not only those at
// run tops: the others are never read, and a loop without branches over the whole row
// vectorises.
inline void RenameRuns(uint16_t (&row)[32], uint16_t from, uint16_t to) {
    for (unsigned i = 0; i < 32; ++i) {
        row[i] = row[i] == from ? to : row[i];
    }
}

}  // namespace

// The first pass of the board's group scan (CWeiQiModel::ScanGroups), run by whole runs of
// stones of a column: a run's top stone starts a new partial group (the lowest free
// record) unless its left neighbour has its side, and a stone whose up and left
// neighbours both have its side may join two partial groups (the one reached through Left
// gives its record back). Only those stones are visited, in row order across both sides,
// so records are taken and freed as the point-by-point scan does. Each partial group is
// named by its record: a run carries the record of its group, and a join renames the runs
// of the column and of the one before. A group's record is final once the scan has passed
// its last stone.
void FastBoard::ScanRecords(unsigned lastX, unsigned lastY) {
    uint64_t freeMask[kMaskWords];  // whole masks are copied: a copy of a known size is inline
    const unsigned start = checkValid_;
    std::memcpy(freeMask, &checkFree_[start * kMaskWords], sizeof freeMask);
    uint16_t prevRow[32];
    size_t low = 0;
    for (unsigned x = start; x <= lastX; ++x) {
        if (x > start) {
            std::memcpy(&checkFree_[x * kMaskWords], freeMask, sizeof freeMask);
        }
        // Runs of column x - 1 (the state at the start of column x) and of column x; the
        // last column may stop half way and goes to the spare row.
        std::memcpy(prevRow, &checkRun_[x * 32], sizeof prevRow);
        uint16_t row[32] = {};  // every top is written before it is read
        const uint32_t b = columns_[2 * x], w = columns_[2 * x + 1];
        const uint32_t bp = x ? columns_[2 * x - 2] : 0, wp = x ? columns_[2 * x - 1] : 0;
        const uint32_t top[2] = {b & ~(b << 1), w & ~(w << 1)};
        const uint32_t prev[2] = {bp, wp};
        const uint32_t prevTop[2] = {bp & ~(bp << 1), wp & ~(wp << 1)};
        const uint32_t upTo = x == lastX ? (2u << lastY) - 1 : ~uint32_t{0};
        // Runs whose top has a left neighbour of its side carry that run's record; they
        // take and free nothing, so they go first (later joins rename them as well).
        for (unsigned side = 0; side < 2; ++side) {
            for (uint32_t t = top[side] & prev[side] & upTo; t != 0; t &= t - 1) {
                const unsigned y = static_cast<unsigned>(std::countr_zero(t));
                row[y] = prevRow[HighestBit(prevTop[side] & ((2u << y) - 1))];
            }
        }
        // New runs and joins, in row order. A stone whose up, left and up-left neighbours
        // all have its side cannot join anything new: its run already met the run to its
        // left one row up. So a join's left neighbour is the top of its run.
        const uint32_t fresh = (top[0] & ~prev[0]) | (top[1] & ~prev[1]);
        uint32_t events =
            (fresh | (b & (b << 1) & prevTop[0]) | (w & (w << 1) & prevTop[1])) & upTo;
        while (events != 0) {
            const unsigned y = static_cast<unsigned>(std::countr_zero(events));
            events &= events - 1;
            const uint32_t bit = uint32_t{1} << y;
            if (fresh & bit) {
                row[y] = TakeRecord(freeMask, low);
                continue;
            }
            const unsigned side = (w & bit) != 0;
            const uint16_t g = row[HighestBit(top[side] & ((bit << 1) - 1))];
            const uint16_t l = prevRow[y];
            if (l != g) {
                freeMask[l >> 6] |= uint64_t{1} << (l & 63);
                low = std::min(low, static_cast<size_t>(l >> 6));
                RenameRuns(prevRow, l, g);
                RenameRuns(row, l, g);
            }
        }
        std::memcpy(&checkRun_[(x == lastX ? n_ + 1 : x + 1) * 32], row, sizeof row);
    }
    checkValid_ = lastX;
}

// Every stored group against a fresh flood fill: its stones, size and pseudo-liberties, and
// the atari test against the distinct liberties counted.
bool FastBoard::CheckInvariants() const {
    std::vector<uint64_t> seen(words_, 0), stones(words_), libs(words_);
    std::vector<uint16_t> stack;
    for (unsigned p = 0; p < points_; ++p) {
        const unsigned x = px_[p], y = py_[p];
        const unsigned black = (columns_[2 * x] >> y) & 1u, white = (columns_[2 * x + 1] >> y) & 1u;
        if (black != (color_[p] == GO_SIDE_BLACK) || white != (color_[p] == GO_SIDE_WHITE))
            return false;
        if (color_[p] == 0) {
            if (group_[p] != kNoGroup)
                return false;
            continue;
        }
        if ((seen[p >> 6] >> (p & 63)) & 1)
            continue;
        std::fill(stones.begin(), stones.end(), 0);
        std::fill(libs.begin(), libs.end(), 0);
        Counts want{};
        want.first = want.last = key_[p];
        uint16_t g = group_[p];
        if (g == kNoGroup)
            return false;
        stack.assign(1, static_cast<uint16_t>(p));
        SetBit(seen.data(), p);
        while (!stack.empty()) {
            unsigned q = stack.back();
            stack.pop_back();
            if (group_[q] != g)
                return false;
            SetBit(stones.data(), q);
            ++want.size;
            want.first = std::min(want.first, key_[q]);
            want.last = std::max(want.last, key_[q]);
            for (unsigned k = 0; k < 4; ++k) {
                uint16_t r = nbr_[q * 4 + k];
                if (color_[r] == 0) {
                    SetBit(libs.data(), r);
                    ++want.libs;
                    want.sum += r;
                    want.squares += r * r;
                } else if (color_[r] == color_[p] && !((seen[r >> 6] >> (r & 63)) & 1)) {
                    SetBit(seen.data(), r);
                    stack.push_back(r);
                }
            }
        }
        unsigned distinct = 0;
        for (unsigned w = 0; w < words_; ++w) {
            distinct += static_cast<unsigned>(std::popcount(libs[w]));
        }
        // The ring holds the group's stones, each once (the flood fill checked that every
        // stone of the group carries its slot).
        unsigned ring = 0, q = p;
        do {
            if (group_[q] != g || !((stones[q >> 6] >> (q & 63)) & 1) || ++ring > want.size)
                return false;
            q = next_[q];
        } while (q != p);
        const Counts& c = counts_[g];
        if (ring != want.size || c.size != want.size || c.libs != want.libs || c.sum != want.sum ||
            c.squares != want.squares || c.first != want.first || c.last != want.last ||
            (c.libs != 0 && InAtari(c) != (distinct == 1)))
            return false;
    }
    return true;
}

}  // namespace vexo::rules
