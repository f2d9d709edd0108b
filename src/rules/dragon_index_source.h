// Finds the index of a group record that was handed out before its position in the
// board's group array was known (the rules engine reports captured groups that way and
// runs the group scan only if somebody asks for the index).
#pragma once

class CDragon;

namespace vexo::rules {

class DragonIndexSource {
  public:
    // The index (group position + 1) the board's group scan gives the record's group.
    virtual unsigned IndexOf(const CDragon& record) = 0;

  protected:
    ~DragonIndexSource() = default;
};

}  // namespace vexo::rules
