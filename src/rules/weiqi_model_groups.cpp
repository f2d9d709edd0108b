// Group operations of the board: the group scan, liberties, captures and the territory
// count. The scan keeps, per record, a chain of its member cells so that a merge
// relabels only the cells it moves instead of walking the whole board.
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "core/alloc_boundary.h"
#include "vexo/rules/weiqi_model.h"

namespace {

constexpr uint16_t kNoLink = 0xFFFF;

}  // namespace

CDragon* CWeiQiModel::GetDragon(unsigned i) {
    assert(i < m_points);
    Settle();
    if (!EnsureRecords()) {
        return nullptr;  // out of memory
    }
    return &m_dragons[i];
}

CDragon* CWeiQiModel::GetUnusedDragon() {
    Settle();
    if (!EnsureRecords()) {
        return nullptr;  // out of memory
    }
    for (unsigned i = 0; i < m_points; ++i) {
        if (!m_dragons[i].IsDragonUsed()) {
            return &m_dragons[i];
        }
    }
    return nullptr;
}

CDragon* CWeiQiModel::GetItsDragon(unsigned x, unsigned y) {
    assert(x < m_size && y < m_size);
    Settle();
    unsigned index = m_cells[GetQiZiIndex(x, y)].GetDragonIndex();
    // After a count, empty cells may carry region indices past the last record.
    if (index == 0 || index > m_points) {
        return nullptr;
    }
    if (!EnsureRecords()) {
        return nullptr;  // out of memory
    }
    return &m_dragons[index - 1];
}

void CWeiQiModel::MergeDragon(CDragon* target, CDragon* source) {
    Settle();
    for (unsigned x = 0; x < m_size; ++x) {
        for (unsigned y = 0; y < m_size; ++y) {
            if (source->IsInDragon(x, y)) {
                target->AddIntoDragon(x, y);
                m_cells[GetQiZiIndex(x, y)].SetDragon(target->GetIndex());
            }
        }
    }
}

void CWeiQiModel::GetDragonQi(CDragon* group, CChessQi& qi) {
    Settle();
    const unsigned* words = group->GetBitmap();
    for (unsigned w = 0, nw = group->GetWordCount(); w < nw; ++w) {
        for (unsigned bits = words[w]; bits != 0; bits &= bits - 1) {
            unsigned b = w * 32 + static_cast<unsigned>(std::countr_zero(bits));
            unsigned x = b % m_size, y = b / m_size, nx, ny;
            if (Up(x, y, nx, ny) && IsNull(nx, ny)) {
                qi.AddQi(nx, ny);
            }
            if (Down(x, y, nx, ny) && IsNull(nx, ny)) {
                qi.AddQi(nx, ny);
            }
            if (Left(x, y, nx, ny) && IsNull(nx, ny)) {
                qi.AddQi(nx, ny);
            }
            if (Right(x, y, nx, ny) && IsNull(nx, ny)) {
                qi.AddQi(nx, ny);
            }
        }
    }
}

void CWeiQiModel::KillDragon(CDragon* group) {
    Settle();
    NoteCellEdit();
    const unsigned* words = group->GetBitmap();
    for (unsigned w = 0, nw = group->GetWordCount(); w < nw; ++w) {
        for (unsigned bits = words[w]; bits != 0; bits &= bits - 1) {
            m_cells[w * 32 + static_cast<unsigned>(std::countr_zero(bits))].clear();
        }
    }
}

void CWeiQiModel::Kill(unsigned x, unsigned y) {
    assert(x < m_size && y < m_size);
    Settle();
    NoteCellEdit();
    m_cells[GetQiZiIndex(x, y)].clear();
}

void CWeiQiModel::ClearDragons() {
    m_rebuildPending = false;
    ClearDragonsRaw();
}

void CWeiQiModel::ClearDragonRecords() {
    // A record that is unused and of size 0 is already clear: only AddIntoDragon sets bits
    // of a board record, and it marks the record used. Without records there is nothing to
    // clear.
    if (!EnsureRecords()) {
        return;
    }
    CDragon* const dragons = m_dragons;
    for (unsigned i = 0, points = m_points; i < points; ++i) {
        CDragon& d = dragons[i];
        if (d.m_used | d.m_count) {
            d.m_used = 0;
            d.m_count = 0;
            unsigned* const bits = d.m_bitmap;
            for (unsigned w = 0, words = d.m_words; w < words; ++w) {
                bits[w] = 0;
            }
        }
    }
}

void CWeiQiModel::ClearDragonsRaw() {
    ClearDragonRecords();
    for (unsigned i = 0; i < m_points; ++i) {
        m_cells[i].SetDragon(0);
    }
}

void CWeiQiModel::ClearNullDragons() {
    for (CDragon* d : m_nulls) {
        delete d;
    }
    m_nulls.clear();
    ClearDragons();
}

CDragon* CWeiQiModel::GetItsNullDragon(unsigned x, unsigned y) {
    assert(x < m_size && y < m_size);
    Settle();
    unsigned index = m_cells[GetQiZiIndex(x, y)].GetDragonIndex();
    if (index == 0) {
        return nullptr;
    }
    for (CDragon* d : m_nulls) {
        if (d->GetIndex() == index) {
            return d;
        }
    }
    return nullptr;
}

void CWeiQiModel::Rebuild() {
    if (m_midMove) {
        RebuildMidMove();
    } else {
        CalDragons();
    }
}

void CWeiQiModel::BeginCaptures() {
    m_midMove = true;
    m_rebuildPending = true;
    m_captures = 0;
    m_recordsCleared = 0;
    m_killedCells.clear();
    m_killedCells.reserve(m_points);
}

void CWeiQiModel::KillCaptured(const uint16_t* points, unsigned count) {
    const unsigned start = static_cast<unsigned>(m_killedCells.size());
    m_captureStart[m_captures++] = start;
    for (unsigned i = 0; i < count; ++i) {  // the log has room for every point (ReadyForCaptures)
        const unsigned p = points[i];
        m_killedCells.emplace_back(static_cast<uint16_t>(p), m_cells[p].GetValue());
        m_cells[p].clear();
    }
    if (!m_rebuildPending) {  // rebuilt for a reader: the cells carried the record's index
        m_captureRecord[m_captures - 1] = (m_killedCells[start].second & CQiZi::kDragonMask) - 1;
    }
}

void CWeiQiModel::FillReport(CDragon* report, unsigned side, unsigned size, unsigned lastX,
                             unsigned lastY, const unsigned* words, unsigned index,
                             CDragonIndexSource* source) {
    CDragon& d = *report;
    d.m_used = 1;
    d.m_side = side;
    d.m_count = size;
    d.m_lastX = lastX;
    d.m_lastY = lastY;
    std::memcpy(d.m_bitmap, words, d.m_words * sizeof(unsigned));
    d.m_index = index;
    d.m_indexSource = source;
}

void CWeiQiModel::EndReport(CDragon* report) {
    report->m_indexSource = nullptr;
    report->ClearDragon();
    // Once the groups were rebuilt for a reader, the captured group's own record is
    // cleared too, as the full steps do.
    if (!m_rebuildPending) {
        m_dragons[m_captureRecord[m_recordsCleared]].ClearDragon();
    }
    ++m_recordsCleared;
}

void CWeiQiModel::EndCaptures() {
    m_midMove = false;
    m_rebuildPending = true;
}

// The full steps scan the position with the new stone and all its victims, then clear the
// victims one group at a time (cells, report, record). Recreate that: put the victims back,
// scan, and clear again what has been cleared so far.
void CWeiQiModel::RebuildMidMove() {
    for (const auto& [p, value] : m_killedCells) {
        m_cells[p].SetValue(value);
    }
    CalDragons();
    if (!m_rebuildPending) {  // else out of memory: the groups wait for the next rebuild
        for (unsigned i = 0; i < m_captures; ++i) {
            m_captureRecord[i] =
                m_cells[m_killedCells[m_captureStart[i]].first].GetDragonIndex() - 1;
        }
        for (unsigned i = 0; i < m_recordsCleared; ++i) {
            m_dragons[m_captureRecord[i]].ClearDragon();
        }
    }
    for (const auto& cell : m_killedCells) {
        m_cells[cell.first].clear();
    }
}

void CWeiQiModel::Dump() {
    // The liberties it computes afterwards are discarded; only the rebuild lasts.
    CalDragons();
}

void CWeiQiModel::CalDragons() {
    if (!EnsureScratch() || !EnsureRecords()) {
        m_rebuildPending = true;  // out of memory: the groups stay, the next call retries
        return;
    }
    m_rebuildPending = false;
    ClearDragonRecords();
    ScanGroups();  // labels every cell, 0 for the empty ones
}

namespace {

inline uint16_t FindRoot(uint16_t* parent, uint16_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

}  // namespace

// The scan in two passes. The first follows the scan order exactly but only labels
// stones with arms (partial groups), joins arms with a union-find and hands out records:
// a new arm takes the lowest free record, and at a meeting the Left arm's record is freed
// (it keeps the side and last point it had, as a cleared record does). The second pass
// fills the records of the surviving arms: their points, their sizes and, as last point,
// the last stone the scan added to them.
void CWeiQiModel::ScanGroups() {
    if (!EnsureScratch() || !EnsureRecords()) {
        return;
    }
    const unsigned n = m_size, points = m_points;
    // Locals, so that the stores below cannot be taken to change the members.
    CQiZi* const cells = m_cells;
    CDragon* const dragons = m_dragons;
    uint16_t* const armOf = m_armOf.data();
    uint16_t* const parent = m_armParent.data();
    uint16_t* const record = m_armRecord.data();
    uint16_t* const last = m_armLast.data();
    uint8_t* const armSide = m_armSide.data();
    uint64_t* const freeMask = m_freeMask.data();
    const size_t maskWords = m_freeMask.size();
    for (size_t w = 0; w < maskWords; ++w) {
        unsigned left = points - static_cast<unsigned>(w * 64);
        freeMask[w] = left >= 64 ? ~uint64_t{0} : ((uint64_t{1} << left) - 1);
    }
    uint16_t arms = 0;
    for (unsigned x = 0; x < n; ++x) {
        for (unsigned y = 0, p = x; y < n; ++y, p += n) {
            const unsigned side = cells[p].GetSide();
            if (side == GO_SIDE_NONE) {
                continue;
            }
            uint16_t g = kNoLink;
            if (y != 0 && cells[p - n].GetSide() == side) {
                g = FindRoot(parent, armOf[p - n]);
            }
            if (x != 0 && cells[p - 1].GetSide() == side) {
                uint16_t l = FindRoot(parent, armOf[p - 1]);
                if (g == kNoLink) {
                    g = l;
                } else if (l != g) {
                    parent[l] = g;
                    unsigned r = record[l];
                    freeMask[r >> 6] |= uint64_t{1} << (r & 63);
                    CDragon& freed = dragons[r];
                    freed.m_side = side;
                    freed.m_lastX = last[l] % n;
                    freed.m_lastY = last[l] / n;
                }
            }
            if (g == kNoLink) {
                g = arms++;
                parent[g] = g;
                size_t w = 0;
                while (freeMask[w] == 0) {
                    ++w;
                }
                unsigned r = static_cast<unsigned>(w * 64 + std::countr_zero(freeMask[w]));
                freeMask[w] &= freeMask[w] - 1;
                record[g] = static_cast<uint16_t>(r);
                armSide[g] = static_cast<uint8_t>(side);
            }
            armOf[p] = g;
            last[g] = static_cast<uint16_t>(p);
        }
    }
    for (uint16_t g = 0; g < arms; ++g) {
        if (parent[g] == g) {
            CDragon& d = dragons[record[g]];
            d.m_used = 1;
            d.m_side = armSide[g];
            d.m_lastX = last[g] % n;
            d.m_lastY = last[g] / n;
        } else {
            parent[g] = FindRoot(parent, g);
        }
    }
    for (unsigned p = 0; p < points; ++p) {
        if (cells[p].GetSide() == GO_SIDE_NONE) {
            cells[p].SetDragon(0);
            continue;
        }
        CDragon& d = dragons[record[parent[armOf[p]]]];
        d.m_bitmap[p >> 5] |= 1u << (p & 31);
        ++d.m_count;
        cells[p].SetDragon(d.m_index);
    }
}

void CWeiQiModel::CalNULLDragons(CDragon* black, CDragon* white) {
    ClearNullDragons();
    // Out of memory (making the empty regions, before any is handed out): none.
    if (!EnsureScratch() || !vexo::core::RanWithoutBadAlloc([&] {
            LabelEmptyRegions();
            ClassifyRegions();
            HandOutRegions(black, white);
        })) {
        ClearNullDragons();
        return;
    }
    for (unsigned x = 0; x < m_size; ++x) {
        for (unsigned y = 0; y < m_size; ++y) {
            unsigned side = m_cells[GetQiZiIndex(x, y)].GetSide();
            if (side == GO_SIDE_BLACK) {
                black->AddIntoDragon(x, y);
            } else if (side == GO_SIDE_WHITE) {
                white->AddIntoDragon(x, y);
            }
        }
    }
}

// Region k of the list carries index k + 2; its member chain lives in slot k.
void CWeiQiModel::LabelEmptyRegions() {
    const unsigned n = m_size;
    unsigned counter = 1;
    for (unsigned x = 0; x < n; ++x) {
        for (unsigned y = 0; y < n; ++y) {
            unsigned p = x + y * n;
            if (m_cells[p].GetSide() != GO_SIDE_NONE) {
                continue;
            }
            CDragon* g = nullptr;
            if (y != 0 && m_cells[p - n].GetSide() == GO_SIDE_NONE) {
                g = m_nulls[m_cells[p - n].GetDragonIndex() - 2];
            }
            if (x != 0 && m_cells[p - 1].GetSide() == GO_SIDE_NONE) {
                CDragon* l = m_nulls[m_cells[p - 1].GetDragonIndex() - 2];
                if (!g) {
                    g = l;
                } else if (l != g) {
                    // Merged away: the record keeps its points but is no longer used.
                    unsigned s = l->GetIndex() - 2, t = g->GetIndex() - 2;
                    for (unsigned w = 0; w < g->m_words; ++w) {
                        g->m_bitmap[w] |= l->m_bitmap[w];
                    }
                    g->m_count += l->m_count;
                    for (uint16_t c = m_chainHead[s]; c != kNoLink; c = m_chainNext[c]) {
                        m_cells[c].SetDragon(g->GetIndex());
                    }
                    m_chainNext[m_chainTail[t]] = m_chainHead[s];
                    m_chainTail[t] = m_chainTail[s];
                    m_chainHead[s] = m_chainTail[s] = kNoLink;
                    l->m_used = 0;
                }
            }
            if (!g) {
                // A region whose record or bitmap cannot be had ends the count
                // (CalNULLDragons answers out of memory); the list owns what it holds.
                auto made = std::make_unique<CDragon>(GO_SIDE_NONE, n);
                if (!made->m_bitmap) {
                    throw std::bad_alloc();
                }
                m_nulls.push_back(made.get());
                g = made.release();
                ++counter;
                g->SetIndex(counter);
                g->m_used = 1;
                m_chainHead[counter - 2] = m_chainTail[counter - 2] = kNoLink;
            }
            unsigned slot = g->GetIndex() - 2;
            g->AddIntoDragon(x, y);
            m_cells[p].SetDragon(g->GetIndex());
            m_chainNext[p] = kNoLink;
            if (m_chainHead[slot] == kNoLink) {
                m_chainHead[slot] = static_cast<uint16_t>(p);
            } else {
                m_chainNext[m_chainTail[slot]] = static_cast<uint16_t>(p);
            }
            m_chainTail[slot] = static_cast<uint16_t>(p);
        }
    }
}

void CWeiQiModel::ClassifyRegions() {
    for (size_t k = 0; k < m_nulls.size(); ++k) {
        CDragon* r = m_nulls[k];
        if (!r->IsDragonUsed()) {
            continue;
        }
        int mixed = 0;
        bool seenBlack = false, seenWhite = false;
        for (uint16_t c = m_chainHead[k]; c != kNoLink && !mixed; c = m_chainNext[c]) {
            unsigned side;
            if (!IsNeighbourAllSameSide(c % m_size, c / m_size, side)) {
                mixed = 1;
                continue;
            }
            seenBlack |= side == GO_SIDE_BLACK;
            seenWhite |= side == GO_SIDE_WHITE;
            if (seenBlack && seenWhite) {
                mixed = 1;
            }
        }
        r->SetMixedBorder(mixed);
        if (seenBlack) {
            r->SetSide(GO_SIDE_BLACK);
        }
        if (seenWhite) {
            r->SetSide(GO_SIDE_WHITE);
        }
    }
}

void CWeiQiModel::HandOutRegions(CDragon* black, CDragon* white) {
    for (size_t k = 0; k < m_nulls.size(); ++k) {
        CDragon* r = m_nulls[k];
        CDragon* to = nullptr;
        if (!r->GetMixedBorder() && r->GetSide() == GO_SIDE_BLACK) {
            to = black;
        } else if (!r->GetMixedBorder() && r->GetSide() == GO_SIDE_WHITE) {
            to = white;
        }
        if (to) {
            for (uint16_t c = m_chainHead[k]; c != kNoLink; c = m_chainNext[c]) {
                to->AddIntoDragon(c % m_size, c / m_size);
                m_cells[c].SetDragon(to->GetIndex());
            }
        }
        delete r;
    }
    m_nulls.clear();
}
