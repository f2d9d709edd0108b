// Incrementally kept groups and liberties of a Go position, for the rules engine's fast
// path. It decides a move (legal, captures, ko) without rebuilding the board's group
// records; the engine still produces those records exactly when somebody reads them.
//
// Owned by one CLogicGo and used only on its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexo/game/qizi.h"

class CGoFastBoard {
  public:
    static constexpr uint16_t kNone = 0xFFFF;

    // The groups a move touches: distinct neighbour groups of the mover's and of the other
    // side, and the enemy groups it captures (with one stone of each).
    struct Plan {
        unsigned friends = 0, enemies = 0, captured = 0;
        uint16_t friendGroup[4];
        uint16_t enemyGroup[4];
        uint16_t capturedStone[4];
        uint16_t capturedSize[4];
    };

    explicit CGoFastBoard(unsigned n);

    // Rebuilds everything from the cells' sides (n*n cells).
    void Load(const CQiZi* cells);
    // Every group has a liberty: the state in which Try and Play are exact.
    bool IsNormal() const { return m_normal; }

    enum Verdict { kRefused, kLegal, kNeedsScanOrder };
    // Judges a stone of `color` (1 or 2) at empty point p: legal when it captures or keeps
    // a liberty and does not retake the one-stone ko at point `ko` (kNone: none). When it
    // retakes the ko and also takes another single stone, the answer depends on which the
    // group scan meets first (each single capture moves the ko point): kNeedsScanOrder.
    Verdict Try(unsigned p, unsigned color, unsigned ko, Plan& plan) const;
    // Plays a move that Try accepted with this plan.
    void Play(unsigned p, unsigned color, const Plan& plan);

    // Checks every stored group against a fresh flood fill (for tests).
    bool CheckInvariants() const;

  private:
    uint64_t* Stones(unsigned g) { return &m_stones[static_cast<size_t>(g) * m_words]; }
    uint64_t* Libs(unsigned g) { return &m_libs[static_cast<size_t>(g) * m_words]; }
    const uint64_t* Libs(unsigned g) const { return &m_libs[static_cast<size_t>(g) * m_words]; }
    unsigned LibCount(unsigned g) const;
    bool OneLiberty(unsigned g) const;
    uint16_t NewGroup();
    void MergeInto(uint16_t to, uint16_t from);
    void RemoveGroup(uint16_t g);

    unsigned m_n, m_points, m_words;
    std::vector<uint8_t> m_color;    // side per point
    std::vector<uint16_t> m_group;   // group slot per stone, kNone when empty
    std::vector<uint16_t> m_nbr;     // four neighbour points per point, kNone off the board
    std::vector<uint64_t> m_stones;  // per group slot: member points
    std::vector<uint64_t> m_libs;    // per group slot: empty neighbour points
    std::vector<uint16_t> m_size;    // per group slot: stone count
    std::vector<uint16_t> m_freeSlots;
    bool m_normal = true;
};
