// A plain, step-by-step implementation of the Go rules, kept only to check the library's
// engine against: every whole-board scan and every rebuild is done the long way. It
// shares no code with the library. Refusals are decided on a copy first, as the
// library does, so a refused move changes nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace goref {

// A cell word keeps its colour in the top two bits and the number of its group in the low ten,
// where 0 means no group. Numbers therefore must not exceed 1023; a 19-line board needs 361 for
// its groups.
constexpr unsigned kWhite = 0x80000000u, kBlack = 0x40000000u, kIndexMask = 0x3ffu;
constexpr unsigned kNone = 0xFFFFFFFFu;

// A set of board points, used both for groups of stones and for regions of empty points. The
// bitmap says which points belong, and index is the number their cells carry.
struct Record {
    unsigned side = 0;
    std::vector<unsigned> bits;
    int used = 0;
    unsigned size = 0, lastX = 0, lastY = 0, index = 0;
    int mixed = 0;
    unsigned n = 0;

    Record() = default;
    // One bit per point, rounded up: 19 lines give 361 / 32 + 1 = 12 words.
    Record(unsigned s, unsigned lines) : side(s), bits(lines * lines / 32 + 1, 0), n(lines) {}
    // Does not look for duplicates: adding a point twice counts it twice in size, so callers add a
    // point once. On 19 lines (3, 2) is bit 41, which is bit 9 of word 1.
    void Add(unsigned x, unsigned y) {
        used = 1;
        lastX = x;
        lastY = y;
        ++size;
        unsigned b = x + y * n;
        bits[b / 32] |= 1u << (b % 32);
    }
    bool Has(unsigned x, unsigned y) const {
        unsigned b = x + y * n;
        return (bits[b / 32] >> (b % 32)) & 1u;
    }
    // Keeps index, which ties the record to its place in the list. Side and last point also stay
    // behind as leftovers, meaningful only while used is set.
    void Clear() {
        used = 0;
        size = 0;
        for (unsigned& w : bits)
            w = 0;
    }
};

struct Board {
    unsigned n = 0;
    std::vector<unsigned> cells;
    std::vector<Record> groups;
    std::vector<Record> nulls;

    // One record per point is enough, since a group holds at least one stone. Record i carries
    // number i + 1, leaving 0 free for "no group".
    explicit Board(unsigned lines) : n(lines), cells(lines * lines, 0) {
        for (unsigned i = 0; i < lines * lines; ++i) {
            groups.emplace_back(0, lines);
            groups.back().index = i + 1;
        }
    }
    unsigned& Cell(unsigned x, unsigned y) { return cells[x + y * n]; }
    unsigned Side(unsigned x, unsigned y) const {
        unsigned v = cells[x + y * n];
        return (v & kBlack) ? 2 : ((v & kWhite) ? 1 : 0);
    }
    // Only 0 removes a colour; 1 and 2 just add their bit. A stone must therefore go on an empty
    // cell: with both bits set, Side would answer black.
    void SetSide(unsigned x, unsigned y, unsigned s) {
        if (s == 2)
            Cell(x, y) |= kBlack;
        else if (s == 1)
            Cell(x, y) |= kWhite;
        else if (s == 0)
            Cell(x, y) &= ~(kBlack | kWhite);
    }
    void SetIndex(unsigned x, unsigned y, unsigned i) {
        Cell(x, y) = (Cell(x, y) & ~kIndexMask) | (i & kIndexMask);
    }
    unsigned Index(unsigned x, unsigned y) const { return cells[x + y * n] & kIndexMask; }
    // Two empty points do not count as the same.
    bool Same(unsigned x1, unsigned y1, unsigned x2, unsigned y2) const {
        return Side(x1, y1) != 0 && Side(x1, y1) == Side(x2, y2);
    }
    Record* ItsGroup(unsigned x, unsigned y) {
        unsigned i = Index(x, y);
        return i == 0 ? nullptr : &groups[i - 1];
    }
    // Takes the lowest free number, so a record emptied by a merge is the next to be handed out if
    // no lower one is free.
    Record* Unused() {
        for (Record& r : groups)
            if (!r.used)
                return &r;
        return nullptr;
    }
    // Adds the points again in scan order, so the last point of the target becomes the last one
    // moved. The source is left as it was; the caller retires it.
    void Merge(Record* to, Record* from) {
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y)
                if (from->Has(x, y)) {
                    to->Add(x, y);
                    SetIndex(x, y, to->index);
                }
    }
    void ClearGroups() {
        for (Record& r : groups)
            r.Clear();
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y)
                SetIndex(x, y, 0);
    }
    // Rebuilds the groups in one pass, column by column. The neighbours above and to the left are
    // already numbered, so a stone joins one of them, joins both together, or opens a new record.
    // With stones at (0, 1), (1, 0) and (1, 1), the first two open groups 1 and 2; the third joins
    // 2, takes in the points of 1, and record 1 is free again.
    void CalDragons() {
        ClearGroups();
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y) {
                if (Side(x, y) == 0)
                    continue;
                Record* g = nullptr;
                if (y != 0 && Same(x, y, x, y - 1))
                    g = ItsGroup(x, y - 1);
                if (x != 0 && Same(x, y, x - 1, y)) {
                    if (g) {
                        Record* l = ItsGroup(x - 1, y);
                        if (l && l != g) {
                            Merge(g, l);
                            l->Clear();
                        }
                    } else {
                        g = ItsGroup(x - 1, y);
                    }
                }
                // Finds one every time: the used records hold a stone each, and this stone is in
                // none of them yet.
                if (!g)
                    g = Unused();
                g->side = Side(x, y);
                g->Add(x, y);
                SetIndex(x, y, g->index);
            }
    }
    // The liberties are computed and dropped; only the rebuild changes the board.
    void Dump() {
        CalDragons();
        for (Record& r : groups)
            if (r.used)
                (void)Liberties(r);
    }
    // The liberty set as a bitmap.
    std::vector<unsigned> Liberties(const Record& r) const {
        // A bitmap, so that an empty point touching several stones of the group counts once.
        std::vector<unsigned> qi(n * n / 32 + 1, 0);
        auto add = [&](unsigned x, unsigned y) {
            if (Side(x, y) == 0)
                qi[(x + y * n) / 32] |= 1u << ((x + y * n) % 32);
        };
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y) {
                if (!r.Has(x, y))
                    continue;
                if (y != 0)
                    add(x, y - 1);
                if (y + 1 != n)
                    add(x, y + 1);
                if (x != 0)
                    add(x - 1, y);
                if (x + 1 != n)
                    add(x + 1, y);
            }
        return qi;
    }
    unsigned LibertyCount(const Record& r) const {
        auto qi = Liberties(r);
        unsigned c = 0;
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y)
                if ((qi[(x + y * n) / 32] >> ((x + y * n) % 32)) & 1u)
                    ++c;
        return c;
    }
    // Zeroes the whole word, colour and number. The record keeps its points, so Kill can still
    // report them.
    void KillGroup(const Record& r) {
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y)
                if (r.Has(x, y))
                    Cell(x, y) = 0;
    }
    // False when both colours touch the point, and side is then not written. Otherwise side is the
    // one colour found, or 0 when no stone is adjacent.
    bool AllSame(unsigned x, unsigned y, unsigned& side) const {
        bool b = false, w = false;
        auto look = [&](unsigned nx, unsigned ny) {
            b |= Side(nx, ny) == 2;
            w |= Side(nx, ny) == 1;
        };
        if (y != 0)
            look(x, y - 1);
        if (y + 1 != n)
            look(x, y + 1);
        if (x != 0)
            look(x - 1, y);
        if (x + 1 != n)
            look(x + 1, y);
        if (b && w)
            return false;
        side = b ? 2 : (w ? 1 : 0);
        return true;
    }
    Record* ItsNull(unsigned x, unsigned y) {
        unsigned i = Index(x, y);
        if (i == 0)
            return nullptr;
        // Region numbers are not positions in the list, because the first one handed out is 2, so
        // the record is searched for.
        for (Record& r : nulls)
            if (r.index == i)
                return &r;
        return nullptr;
    }
    // Adds to black and white their own stones and the empty regions that touch only their colour;
    // the caller's records are not cleared first. Regions are numbered in the same cell bits as
    // groups, so the group records are wiped and CalDragons must run before they are used again.
    void CalNULLDragons(Record& black, Record& white) {
        nulls.clear();
        ClearGroups();
        nulls.reserve(n * n + 1);  // pointers into the list stay valid
        unsigned c = 1;
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y) {
                if (Side(x, y) != 0)
                    continue;
                Record* g = nullptr;
                if (y != 0 && Side(x, y - 1) == 0)
                    g = ItsNull(x, y - 1);
                if (x != 0 && Side(x - 1, y) == 0) {
                    if (g) {
                        Record* l = ItsNull(x - 1, y);
                        if (l != g) {
                            Merge(g, l);
                            // The merged record keeps its place in the list with side and mixed at
                            // 0, so both later loops pass over it.
                            l->used = 0;
                        }
                    } else {
                        g = ItsNull(x - 1, y);
                    }
                }
                if (!g) {
                    ++c;
                    nulls.emplace_back(0, n);
                    g = &nulls.back();
                    g->index = c;
                    g->used = 1;
                }
                g->Add(x, y);
                SetIndex(x, y, g->index);
            }
        for (Record& r : nulls) {
            if (!r.used)
                continue;
            r.mixed = 0;
            bool sb = false, sw = false;
            // Both loops end at the first sign of the second colour, whether it shows at one point
            // or between two points of the region.
            for (unsigned x = 0; x < n && !r.mixed; ++x)
                for (unsigned y = 0; y < n && !r.mixed; ++y) {
                    if (!r.Has(x, y))
                        continue;
                    unsigned s;
                    if (!AllSame(x, y, s)) {
                        r.mixed = 1;
                    } else {
                        if (s == 2)
                            sb = true;
                        if (s == 1)
                            sw = true;
                        if (sb && sw)
                            r.mixed = 1;
                    }
                }
            if (sb)
                r.side = 2;
            if (sw)
                r.side = 1;
        }
        // A region that touches no stone, such as a wholly empty board, has side 0 and goes to
        // neither.
        for (Record& r : nulls) {
            if (!r.mixed && r.side == 2)
                Merge(&black, &r);
            if (!r.mixed && r.side == 1)
                Merge(&white, &r);
        }
        nulls.clear();
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = 0; y < n; ++y) {
                if (Side(x, y) == 2)
                    black.Add(x, y);
                if (Side(x, y) == 1)
                    white.Add(x, y);
            }
    }
};

// What a callback heard: a captured group (its record's index, side, size, last point
// and points) or a turn change.
struct Report {
    bool killed = false;
    unsigned side = 0, index = 0, size = 0, lastX = 0, lastY = 0;
    std::vector<unsigned> bits;
    bool operator==(const Report&) const = default;
};

// Every cell word and every group record (side and last point only for used records),
// flattened: what a callback could read from the board.
inline std::vector<unsigned> Snapshot(const Board& b) {
    std::vector<unsigned> out(b.cells);
    for (const Record& r : b.groups) {
        out.insert(out.end(), {unsigned(r.used), r.size, r.index});
        out.insert(out.end(), r.bits.begin(), r.bits.end());
        // Cleared records still hold an old side and last point, which would make equal boards
        // compare as different.
        if (r.used)
            out.insert(out.end(), {r.side, r.lastX, r.lastY});
    }
    return out;
}

struct Engine {
    Board board;
    int single = 0, noCapture = 1;
    // The ko point is where the stone that last captured a single stone was played; the cap point
    // is where the latest single stone was found without liberties. kNone means no ko is in force.
    unsigned koX = kNone, koY = kNone, capX = kNone, capY = kNone;
    int captureEnabled = 1;
    // Matches neither colour at first, so Pass refuses 1 and 2 until a turn has been taken.
    unsigned sideToMove = 0;
    bool reporting = true;
    std::vector<Report> reports;
    // With snapshotting, the board as each report finds it.
    bool snapshotting = false;
    std::vector<std::vector<unsigned>> snapshots;

    Engine(unsigned n, int capture) : board(n), captureEnabled(capture) {}

    // Order matters to a listener: the stones are gone from the cells when the report and snapshot
    // are taken, but the record is still filled. With capture disabled the stones stay and only
    // noCapture changes.
    void Kill(Record& r) {
        noCapture = 0;
        if (captureEnabled != 1)
            return;
        board.KillGroup(r);
        if (reporting)
            reports.push_back({true, r.side, r.index, r.size, r.lastX, r.lastY, r.bits});
        if (reporting && snapshotting)
            snapshots.push_back(Snapshot(board));
        r.Clear();
    }
    void NextTurn(unsigned side) {
        unsigned next = side == 2 ? 1 : 2;
        if (reporting)
            reports.push_back({false, next, 0, 0, 0, 0, {}});
        if (reporting && snapshotting)
            snapshots.push_back(Snapshot(board));
        sideToMove = next;
    }
    // The move step by step; returns the refusal flag of the scan.
    int Steps(unsigned x, unsigned y, unsigned side) {
        int refuse = 0;
        noCapture = 1;
        if (board.Side(x, y) != 0)
            return 2;
        // The stone goes down before liberties are counted, so it fills a liberty of its
        // neighbours and belongs to its own group in the scan.
        board.SetSide(x, y, side);
        board.CalDragons();
        board.Dump();
        // Records are visited by number, which also fixes the order of the reports. They are not
        // rebuilt inside the loop, but liberties are read from the live cells, so a capture gives
        // liberties to groups visited after it.
        for (unsigned i = 0; i < board.n * board.n; ++i) {
            Record& r = board.groups[i];
            if (!r.used)
                continue;
            if (r.Has(x, y)) {
                if (board.LibertyCount(r) == 0)
                    refuse = 1;
                continue;
            }
            if (r.side == side)
                continue;
            if (board.LibertyCount(r) != 0)
                continue;
            // A capture overrules the earlier finding that the played stone's own group has no
            // liberties, which happens when that group has the lower number.
            refuse = 0;
            if (r.size == 1) {
                single = 1;
                capX = r.lastX;
                capY = r.lastY;
                // If black's stone at (3, 3) has just captured one stone, the ko point is (3, 3);
                // a white move that would capture that lone stone at once is refused here.
                if (capX == koX && capY == koY) {
                    refuse = 1;
                    break;
                }
                Kill(r);
                koX = x;
                koY = y;
            } else {
                single = 0;
                Kill(r);
            }
        }
        if (refuse) {
            // Takes back the stone only. Values such as the cap point stay changed, which is why
            // Move tries the steps on a copy first.
            board.SetSide(x, y, 0);
            board.Dump();
            return 1;
        }
        // A move without a capture ends the ko through the test that follows.
        if (noCapture)
            single = 0;
        if (single == 0)
            koX = koY = kNone;
        NextTurn(side);
        // Comes after the turn report, so that snapshot still shows the group numbers from before
        // the renumbering.
        board.Dump();
        return 0;
    }
    int Move(unsigned x, unsigned y, unsigned side) {
        if (board.Side(x, y) != 0) {
            noCapture = 1;
            return 0;
        }
        // The copy starts from the same state, so the real run below takes the same path. Its
        // reporting is off because its captures are only a trial.
        Engine trial = *this;
        trial.reporting = false;
        if (trial.Steps(x, y, side) != 0) {
            noCapture = 1;
            return 0;
        }
        return Steps(x, y, side) == 0 ? 1 : 0;
    }
    int Pass(unsigned side) {
        if (side != sideToMove)
            return 0;
        NextTurn(side);
        return 1;
    }
};

}  // namespace goref
