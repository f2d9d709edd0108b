// A table journal kept in memory for the server tests, whose writes can be made to fail.
#pragma once

#include <mutex>
#include <vector>

#include "vexo/game/protocol.h"
#include "vexo/game/table_journal.h"

namespace gametest {

using namespace vexo::game;

// A journal in memory whose writes can be made to fail (as a full disk does): the failed
// write is not kept and the journal says it cannot write until it is mended.
class MemoryJournal : public TableJournal {
  public:
    bool Append(const uint8_t* records, size_t length) override {
        std::lock_guard<std::mutex> g(mu_);
        if (failNext_ || broken_) {
            failNext_ = false;
            broken_ = true;
            return false;
        }
        records_.insert(records_.end(), records, records + length);
        return true;
    }
    bool Writable() const override {
        std::lock_guard<std::mutex> g(mu_);
        return !broken_;
    }
    std::vector<uint8_t> RecordsOf(uint32_t tableId) const override {
        std::lock_guard<std::mutex> g(mu_);
        std::vector<uint8_t> out;
        for (size_t at = 0; at + kJournalHeaderBytes <= records_.size();) {
            const uint32_t n = GetU32LE(records_.data() + at);
            if (GetU32LE(records_.data() + at + 8) == tableId)
                out.insert(out.end(), records_.begin() + ptrdiff_t(at),
                           records_.begin() + ptrdiff_t(at + n));
            at += n;
        }
        return out;
    }
    void FailNext() {
        std::lock_guard<std::mutex> g(mu_);
        failNext_ = true;
    }
    void Mend() {
        std::lock_guard<std::mutex> g(mu_);
        broken_ = false;
    }
    std::vector<uint8_t> Records() const {
        std::lock_guard<std::mutex> g(mu_);
        return records_;
    }

  private:
    mutable std::mutex mu_;  // the server's handling thread appends, the test looks
    std::vector<uint8_t> records_;
    bool failNext_ = false, broken_ = false;
};

}  // namespace gametest
