// The CPUs a process may use, read from made-up cgroup trees (v2 and v1, nested limits,
// a container whose recorded path is not under its mount) and from this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/cpu_budget.h"
#include "vexo/net/event_socket.h"

namespace {

namespace fs = std::filesystem;
using vexo::net::detail::CgroupCpuQuota;
using vexo::net::detail::CpusOfQuota;
using vexo::net::detail::UsableCpus;

class CgroupTree : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("vexo-cgroup-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void Write(const std::string& relative, const std::string& text) {
        const fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string Root() const { return root_.string(); }

  private:
    fs::path root_;
};

TEST(CpuBudget, QuotaRoundsUpAndNoneIsZero) {
    EXPECT_EQ(CpusOfQuota(200000, 100000), 2u);
    EXPECT_EQ(CpusOfQuota(150000, 100000), 2u);
    EXPECT_EQ(CpusOfQuota(10000, 100000), 1u);
    EXPECT_EQ(CpusOfQuota(-1, 100000), 0u);
    EXPECT_EQ(CpusOfQuota(100000, 0), 0u);
}

TEST_F(CgroupTree, VersionTwoTakesTheTightestLimitOnThePath) {
    Write("cpu.max", "max 100000\n");
    Write("slice/cpu.max", "400000 100000\n");
    Write("slice/app/cpu.max", "max 100000\n");
    EXPECT_EQ(CgroupCpuQuota(Root(), "0::/slice/app\n"), 4u);
    Write("slice/app/cpu.max", "250000 100000\n");
    EXPECT_EQ(CgroupCpuQuota(Root(), "0::/slice/app\n"), 3u);
    // No limit anywhere.
    EXPECT_EQ(CgroupCpuQuota(Root(), "0::/\n"), 0u);
    // A container: its own cgroup is the mount's root, the recorded path is the host's.
    Write("cpu.max", "200000 100000\n");
    EXPECT_EQ(CgroupCpuQuota(Root(), "0::/docker/abc\n"), 2u);
}

TEST_F(CgroupTree, VersionOneReadsTheCpuController) {
    Write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    Write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    Write("cpu,cpuacct/job/cpu.cfs_period_us", "50000\n");
    Write("cpu,cpuacct/job/cpu.cfs_quota_us", "100000\n");
    const std::string self = "4:memory:/job\n3:cpu,cpuacct:/job\n2:pids:/job\n";
    EXPECT_EQ(CgroupCpuQuota(Root(), self), 2u);
    // Other controllers only: no quota.
    EXPECT_EQ(CgroupCpuQuota(Root(), "4:memory:/job\n"), 0u);
    // Garbage lines are skipped.
    EXPECT_EQ(CgroupCpuQuota(Root(), "nonsense\n\n"), 0u);
}

TEST(CpuBudget, ThisProcessHasAtLeastOneAndNoMoreThanItsAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned n = UsableCpus();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, static_cast<unsigned>(CPU_COUNT(&set)));
}

// A process pinned to fewer CPUs than the machine has starts that many read workers by
// default, not one per CPU of the machine. (The mask is the calling thread's: it is
// pinned here and given back afterwards.)
TEST(CpuBudget, TheWorkersDefaultFollowsTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    struct Bare : CEventSocket {
        const STATE_MACHINE_T* GetStateMachineTable() override { return nullptr; }
    } bare;
    const unsigned pinned = bare.GetReadWorkers();
    bare.SetReadWorkers(3);
    const unsigned chosen = bare.GetReadWorkers();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(chosen, 3u);  // a count that is set stays as it is
}

}  // namespace
