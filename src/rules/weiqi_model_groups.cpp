// Group operations of the board: the group scan, liberties, captures and the territory
// count. The scan keeps, per record, a chain of its member cells so that a merge
// relabels only the cells it moves instead of walking the whole board.
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "core/alloc_boundary.h"
#include "rules/go_position.h"
#include "vexo/rules/weiqi_model.h"

namespace {

constexpr uint16_t kNoLink = 0xFFFF;

}  // namespace

// The group records as the stones stand, made on first use; null when memory runs out.
CDragon* CWeiQiModel::RecordsToRead() {
    Settle();
    return EnsureRecords() ? dragons_ : nullptr;
}

CDragon* CWeiQiModel::GetDragon(unsigned i) {
    assert(i < points_);
    CDragon* records = RecordsToRead();
    return records ? &records[i] : nullptr;
}

CDragon* CWeiQiModel::GetUnusedDragon() {
    CDragon* records = RecordsToRead();
    for (unsigned i = 0; records && i < points_; ++i) {
        if (!records[i].IsDragonUsed()) {
            return &records[i];
        }
    }
    return nullptr;
}

CDragon* CWeiQiModel::GetItsDragon(unsigned x, unsigned y) {
    unsigned index = CellToRead(x, y).GetDragonIndex();
    // After a count, empty cells may carry region indices past the last record.
    if (index == 0 || index > points_) {
        return nullptr;
    }
    CDragon* records = RecordsToRead();
    return records ? &records[index - 1] : nullptr;
}

void CWeiQiModel::MergeDragon(CDragon* target, CDragon* source) {
    Settle();
    for (unsigned x = 0; x < size_; ++x) {
        for (unsigned y = 0; y < size_; ++y) {
            if (source->IsInDragon(x, y)) {
                target->AddIntoDragon(x, y);
                cells_[GetQiZiIndex(x, y)].SetDragon(target->GetIndex());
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
            unsigned x = b % size_, y = b / size_, nx, ny;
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
            cells_[w * 32 + static_cast<unsigned>(std::countr_zero(bits))].clear();
        }
    }
}

void CWeiQiModel::Kill(unsigned x, unsigned y) {
    CellToChange(x, y, true).clear();
}

void CWeiQiModel::ClearDragons() {
    if (position_) {
        position_->recordsStale = false;
    }
    ClearDragonsRaw();
}

void CWeiQiModel::ClearDragonRecords() {
    // A record that is unused and of size 0 is already clear: only AddIntoDragon sets bits
    // of a board record, and it marks the record used. Without records there is nothing to
    // clear.
    if (!EnsureRecords()) {
        return;
    }
    CDragon* const dragons = dragons_;
    for (unsigned i = 0, points = points_; i < points; ++i) {
        CDragon& d = dragons[i];
        if (d.used_ | d.count_) {
            d.used_ = 0;
            d.count_ = 0;
            unsigned* const bits = d.bitmap_;
            for (unsigned w = 0, words = d.words_; w < words; ++w) {
                bits[w] = 0;
            }
        }
    }
}

void CWeiQiModel::ClearDragonsRaw() {
    ClearDragonRecords();
    for (unsigned i = 0; i < points_; ++i) {
        cells_[i].SetDragon(0);
    }
}

void CWeiQiModel::ClearNullDragons() {
    for (CDragon* d : nulls_) {
        delete d;
    }
    nulls_.clear();
    ClearDragons();
}

CDragon* CWeiQiModel::GetItsNullDragon(unsigned x, unsigned y) {
    unsigned index = CellToRead(x, y).GetDragonIndex();
    if (index == 0) {
        return nullptr;
    }
    for (CDragon* d : nulls_) {
        if (d->GetIndex() == index) {
            return d;
        }
    }
    return nullptr;
}

void CWeiQiModel::Rebuild() {
    if (position_->MidMove()) {
        position_->RebuildMidMove();
    } else {
        CalDragons();
    }
}

void CWeiQiModel::Dump() {
    // The liberties it computes afterwards are discarded; only the rebuild lasts.
    CalDragons();
}

void CWeiQiModel::CalDragons() {
    if (!position_) {
        return;  // no size: no groups
    }
    if (!EnsureScratch() || !EnsureRecords()) {
        position_->recordsStale = true;  // out of memory: the groups stay, the next call retries
        return;
    }
    position_->recordsStale = false;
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
    const unsigned n = size_, points = points_;
    // Locals, so that the stores below cannot be taken to change the members.
    CQiZi* const cells = cells_;
    CDragon* const dragons = dragons_;
    uint16_t* const armOf = position_->armOf.data();
    uint16_t* const parent = position_->armParent.data();
    uint16_t* const record = position_->armRecord.data();
    uint16_t* const last = position_->armLast.data();
    uint8_t* const armSide = position_->armSide.data();
    uint64_t* const freeMask = position_->freeMask.data();
    const size_t maskWords = position_->freeMask.size();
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
                    freed.side_ = side;
                    freed.lastX_ = last[l] % n;
                    freed.lastY_ = last[l] / n;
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
            d.used_ = 1;
            d.side_ = armSide[g];
            d.lastX_ = last[g] % n;
            d.lastY_ = last[g] / n;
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
        d.bitmap_[p >> 5] |= 1u << (p & 31);
        ++d.count_;
        cells[p].SetDragon(d.index_);
    }
}

void CWeiQiModel::CalNULLDragons(CDragon* black, CDragon* white) {
    ClearNullDragons();
    if (!position_) {
        return;  // no size: nothing to count
    }
    // Out of memory (making the empty regions, before any is handed out): none.
    if (!EnsureScratch() || !vexo::core::RanWithoutBadAlloc([&] {
            LabelEmptyRegions();
            ClassifyRegions();
            HandOutRegions(black, white);
        })) {
        ClearNullDragons();
        return;
    }
    for (unsigned x = 0; x < size_; ++x) {
        for (unsigned y = 0; y < size_; ++y) {
            unsigned side = cells_[GetQiZiIndex(x, y)].GetSide();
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
    std::vector<uint16_t>& chainNext = position_->chainNext;
    std::vector<uint16_t>& chainHead = position_->chainHead;
    std::vector<uint16_t>& chainTail = position_->chainTail;
    const unsigned n = size_;
    unsigned counter = 1;
    for (unsigned x = 0; x < n; ++x) {
        for (unsigned y = 0; y < n; ++y) {
            unsigned p = x + y * n;
            if (cells_[p].GetSide() != GO_SIDE_NONE) {
                continue;
            }
            CDragon* g = nullptr;
            if (y != 0 && cells_[p - n].GetSide() == GO_SIDE_NONE) {
                g = nulls_[cells_[p - n].GetDragonIndex() - 2];
            }
            if (x != 0 && cells_[p - 1].GetSide() == GO_SIDE_NONE) {
                CDragon* l = nulls_[cells_[p - 1].GetDragonIndex() - 2];
                if (!g) {
                    g = l;
                } else if (l != g) {
                    // Merged away: the record keeps its points but is no longer used.
                    unsigned s = l->GetIndex() - 2, t = g->GetIndex() - 2;
                    for (unsigned w = 0; w < g->words_; ++w) {
                        g->bitmap_[w] |= l->bitmap_[w];
                    }
                    g->count_ += l->count_;
                    for (uint16_t c = chainHead[s]; c != kNoLink; c = chainNext[c]) {
                        cells_[c].SetDragon(g->GetIndex());
                    }
                    chainNext[chainTail[t]] = chainHead[s];
                    chainTail[t] = chainTail[s];
                    chainHead[s] = chainTail[s] = kNoLink;
                    l->used_ = 0;
                }
            }
            if (!g) {
                // A region whose record or bitmap cannot be had ends the count
                // (CalNULLDragons answers out of memory); the list owns what it holds.
                auto made = std::make_unique<CDragon>(GO_SIDE_NONE, n);
                if (!made->bitmap_) {
                    throw std::bad_alloc();
                }
                nulls_.push_back(made.get());
                g = made.release();
                ++counter;
                g->SetIndex(counter);
                g->used_ = 1;
                chainHead[counter - 2] = chainTail[counter - 2] = kNoLink;
            }
            unsigned slot = g->GetIndex() - 2;
            g->AddIntoDragon(x, y);
            cells_[p].SetDragon(g->GetIndex());
            chainNext[p] = kNoLink;
            if (chainHead[slot] == kNoLink) {
                chainHead[slot] = static_cast<uint16_t>(p);
            } else {
                chainNext[chainTail[slot]] = static_cast<uint16_t>(p);
            }
            chainTail[slot] = static_cast<uint16_t>(p);
        }
    }
}

void CWeiQiModel::ClassifyRegions() {
    const std::vector<uint16_t>& chainNext = position_->chainNext;
    const std::vector<uint16_t>& chainHead = position_->chainHead;
    for (size_t k = 0; k < nulls_.size(); ++k) {
        CDragon* r = nulls_[k];
        if (!r->IsDragonUsed()) {
            continue;
        }
        int mixed = 0;
        bool seenBlack = false, seenWhite = false;
        for (uint16_t c = chainHead[k]; c != kNoLink && !mixed; c = chainNext[c]) {
            unsigned side;
            if (!IsNeighbourAllSameSide(c % size_, c / size_, side)) {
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
    const std::vector<uint16_t>& chainNext = position_->chainNext;
    const std::vector<uint16_t>& chainHead = position_->chainHead;
    for (size_t k = 0; k < nulls_.size(); ++k) {
        CDragon* r = nulls_[k];
        CDragon* to = nullptr;
        if (!r->GetMixedBorder() && r->GetSide() == GO_SIDE_BLACK) {
            to = black;
        } else if (!r->GetMixedBorder() && r->GetSide() == GO_SIDE_WHITE) {
            to = white;
        }
        if (to) {
            for (uint16_t c = chainHead[k]; c != kNoLink; c = chainNext[c]) {
                to->AddIntoDragon(c % size_, c / size_);
                cells_[c].SetDragon(to->GetIndex());
            }
        }
        delete r;
    }
    nulls_.clear();
}
