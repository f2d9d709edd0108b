// How many CPUs this process may keep busy at once: the CPUs its affinity mask allows,
// capped by its cgroup's CPU quota (v2 `cpu.max`, v1 `cpu.cfs_quota_us` over
// `cpu.cfs_period_us`), which a container or a systemd slice sets. Header-only so that the
// parsing can be tested on made-up cgroup trees.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vexo::net::detail {

// CPUs allowed by a quota of `quota` per `period` (rounded up); 0 when there is none.
inline unsigned CpusOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    return static_cast<unsigned>(std::max(1LL, (quota + period - 1) / period));
}

inline bool ReadFileText(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// The quota in one cgroup directory (v2 first, then v1); 0 when it sets none.
inline unsigned QuotaOfDirectory(const std::string& dir) {
    std::string text;
    if (ReadFileText(dir + "/cpu.max", text)) {
        std::istringstream in(text);
        std::string quota;
        long long period = 0;
        if (in >> quota >> period && quota != "max") {
            return CpusOfQuota(std::atoll(quota.c_str()), period);
        }
        return 0;
    }
    std::string periodText;
    if (ReadFileText(dir + "/cpu.cfs_quota_us", text) &&
        ReadFileText(dir + "/cpu.cfs_period_us", periodText)) {
        return CpusOfQuota(std::atoll(text.c_str()), std::atoll(periodText.c_str()));
    }
    return 0;
}

// The tightest quota on the way from the process's cgroup up to the hierarchy's root;
// 0 when none. `root` is where the cgroup file systems are mounted (/sys/fs/cgroup),
// `selfCgroup` the text of /proc/self/cgroup. In a container the recorded path may not
// exist under the container's mount: then the mount's root itself is looked at.
inline unsigned CgroupCpuQuota(const std::string& root, const std::string& selfCgroup) {
    unsigned best = 0;
    auto consider = [&best](unsigned cpus) {
        if (cpus != 0 && (best == 0 || cpus < best)) {
            best = cpus;
        }
    };
    std::istringstream lines(selfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path; v2 has the id 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::string mount;
        if (controllers.empty()) {
            mount = root;
        } else {
            std::istringstream names(controllers);
            std::string name;
            bool cpu = false;
            while (std::getline(names, name, ',')) {
                cpu = cpu || name == "cpu";
            }
            if (!cpu) {
                continue;
            }
            mount = root + "/" + controllers;
            std::string probe;
            if (!ReadFileText(mount + "/cpu.cfs_period_us", probe)) {
                mount = root + "/cpu";
            }
        }
        while (!path.empty() && path.back() == '/') {
            path.pop_back();
        }
        for (;;) {
            consider(QuotaOfDirectory(mount + path));
            if (path.empty()) {
                break;
            }
            const size_t slash = path.rfind('/');
            path.erase(slash == std::string::npos ? 0 : slash);
        }
    }
    return best;
}

// CPUs in this process's affinity mask; 0 when it cannot be read.
inline unsigned AffinityCpus() {
    const unsigned most = std::max(1024u, std::thread::hardware_concurrency());
    cpu_set_t* set = CPU_ALLOC(most);
    if (set == nullptr) {
        return 0;
    }
    const size_t size = CPU_ALLOC_SIZE(most);
    CPU_ZERO_S(size, set);
    unsigned n = 0;
    if (sched_getaffinity(0, size, set) == 0) {
        n = static_cast<unsigned>(CPU_COUNT_S(size, set));
    }
    CPU_FREE(set);
    return n;
}

// The CPUs this process may use: affinity, capped by the cgroup quota; at least 1.
inline unsigned UsableCpus() {
    unsigned n = AffinityCpus();
    if (n == 0) {
        n = std::max(1u, std::thread::hardware_concurrency());
    }
    std::string self;
    if (ReadFileText("/proc/self/cgroup", self)) {
        const unsigned quota = CgroupCpuQuota("/sys/fs/cgroup", self);
        if (quota != 0) {
            n = std::min(n, quota);
        }
    }
    return std::max(1u, n);
}

}  // namespace vexo::net::detail
