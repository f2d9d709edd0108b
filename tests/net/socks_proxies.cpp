// Starts and stops the real SOCKS proxies (microsocks, danted) the proxy tests use.
#include "socks_proxies.h"

#include "support/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace sockstest {

namespace {

constexpr int kStartTries = 4;
constexpr int kStartWaitMs = 5000;
constexpr int kStopWaitMs = 3000;

bool Executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inode of a socket listening on the loopback port, from the kernel's table; 0 for none.
unsigned long ListeningInode(unsigned port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0, timeout = 0, inode = 0;
        if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode) ||
            state != "0A") {  // 0A: listening
            continue;
        }
        const size_t colon = local.find(':');
        if (colon != std::string::npos &&
            std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) {
            return inode;
        }
    }
    return 0;
}

// True when a process of the group holds the socket with that inode.
bool GroupHoldsSocket(pid_t group, unsigned long inode) {
    const std::string want = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (std::filesystem::directory_iterator p("/proc", ec), end; !ec && p != end;
         p.increment(ec)) {
        const std::string name = p->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            getpgid(static_cast<pid_t>(std::stol(name))) != group) {
            continue;
        }
        std::error_code fdError;
        for (std::filesystem::directory_iterator fd(p->path() / "fd", fdError), fdEnd;
             !fdError && fd != fdEnd; fd.increment(fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd->path(), linkError).string() == want) {
                return true;
            }
        }
    }
    return false;
}

// Dante as a loopback proxy for anybody on this machine: SOCKS 4 and 5, no
// authentication, connect and bind, and the incoming half of a bind from loopback.
std::string DanteConfig(const std::string& dir, unsigned port) {
    std::ostringstream c;
    c << "logoutput: " << dir << "/danted.log\n"
      << "internal: 127.0.0.1 port = " << port << "\n"
      << "external: 127.0.0.1\n"
      << "clientmethod: none\n"
      << "socksmethod: none\n"
      << "timeout.negotiate: 10\n"
      << "client pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
      << "socks pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
      << "    command: bind connect bindreply\n    protocol: tcp\n}\n"
      << "socks pass {\n    from: 0.0.0.0/0 to: 127.0.0.0/8\n    command: bindreply\n}\n";
    return c.str();
}

}  // namespace

std::string MakeWorkDir(const std::string& name) {
    static std::atomic<int> serial{0};
    std::string base = VEXO_SOCKS_TEST_DIR;
    mkdir(base.c_str(), 0755);
    std::string dir = base + "/" + name + "-" + std::to_string(getpid()) + "-" +
                      std::to_string(serial.fetch_add(1));
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        if (Executable(folder + name)) {
            return folder + name;
        }
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && Executable(folder + "/" + name)) {
            return folder + "/" + name;
        }
    }
    return "";
}

ProxyProcess::~ProxyProcess() {
    Stop();
}

bool ProxyProcess::Launch(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_init(&attr);
    // Its own process group, so that Stop reaches whatever the proxy forks.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &files, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error_ = "cannot start " + argv[0] + ": " + std::to_string(rc);
        return false;
    }
    pid_ = pid;
    return true;
}

// The proxy itself listens on our port. Asked of the kernel's socket table, not by
// connecting: when another test has taken the port meanwhile, a probe connection would
// land on that test's listener and upset it.
bool ProxyProcess::WaitListening(int wait_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        const unsigned long inode = ListeningInode(port_);
        if (inode != 0 && GroupHoldsSocket(pid_, inode)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ProxyProcess::StartMicrosocks(const std::string& user, const std::string& password) {
    std::string program = FindProgram("microsocks");
    if (program.empty()) {
        error_ = "microsocks is not installed (run scripts/setup.sh)";
        return false;
    }
    dir_ = MakeWorkDir("microsocks");
    for (int i = 0; i < kStartTries; ++i) {
        port_ = vexo::testing::FreePort();
        std::vector<std::string> argv = {program, "-i", "127.0.0.1", "-p", std::to_string(port_)};
        if (!user.empty()) {
            argv.insert(argv.end(), {"-u", user, "-P", password});
        }
        if (Launch(argv, dir_ + "/microsocks.log") && WaitListening(kStartWaitMs)) {
            return true;
        }
        Stop();
    }
    error_ += " microsocks did not start: " + ReadFile(dir_ + "/microsocks.log");
    return false;
}

bool ProxyProcess::StartDante() {
    std::string program = FindProgram("danted");
    if (program.empty()) {
        error_ = "danted is not installed (run scripts/setup.sh)";
        return false;
    }
    dir_ = MakeWorkDir("danted");
    for (int i = 0; i < kStartTries; ++i) {
        port_ = vexo::testing::FreePort();
        std::string conf = dir_ + "/danted.conf";
        std::ofstream(conf) << DanteConfig(dir_, port_);
        std::vector<std::string> argv = {
            program, "-f", conf, "-N", "1", "-p", dir_ + "/danted.pid"};
        if (Launch(argv, dir_ + "/danted.out") && WaitListening(kStartWaitMs)) {
            return true;
        }
        Stop();
    }
    error_ +=
        " danted did not start: " + ReadFile(dir_ + "/danted.out") + ReadFile(dir_ + "/danted.log");
    return false;
}

void ProxyProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Children that outlived their parent's exit go with the group.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}

void ProxyProcess::RemoveFiles() {
    if (pid_ <= 0 && !dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }
}

}  // namespace sockstest
