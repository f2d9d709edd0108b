// Two vexo-cli players play a game to a scored result with komi and a dead stone, an
// observer joins mid-game, and black's connection (through a relay the test cuts) drops
// and comes back within the grace period. Both save the game; the records are identical
// and, when gnugo is installed, it scores them the same way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "game/game_net_util.h"

using namespace gametest;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Forwards every connection made to it to the server; Cut() breaks the one under way, as a
// network failure would. It listens on a port the kernel picks.
class Relay {
  public:
    explicit Relay(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listen_, 4) == 0 &&
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
        if (::pipe2(stop_, O_CLOEXEC) != 0)
            stop_[0] = stop_[1] = -1;
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() {
        ::write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {listen_, stop_[0], stop_[1]})
            ::close(fd);
    }
    void Cut() { cut_.store(true); }
    int port = 0;

  private:
    void Run() {
        for (;;) {
            pollfd w[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(w, 2, -1) <= 0 || (w[1].revents & POLLIN) != 0)
                return;
            // Close-on-exec: the programs the test starts must not hold a copy of a
            // connection, or cutting it would not end it.
            int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(serverPort_));
            if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                Pump(client, server);

            ::close(client);
            ::close(server);
        }
    }
    // Copies both ways until a side closes, the test cuts or the relay stops.
    void Pump(int a, int b) {
        char buf[4096];
        while (!cut_.exchange(false)) {
            pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 3, 20) < 0 || (p[2].revents & POLLIN) != 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0 || ::write(p[1 - i].fd, buf, size_t(n)) != n)
                    return;
            }
        }
    }
    int serverPort_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<bool> cut_{false};  // set by the test, taken by the relay thread
    std::thread thread_;
};

// One vexo-cli run on a thread of its own, reading `commands`.
class Cli {
  public:
    Cli(const std::string& tag, int port, const std::string& commands) {
        const std::string base =
            ::testing::TempDir() + "cli_ext_" + tag + "_" + std::to_string(::getpid());
        input_ = base + ".txt";
        output = base + ".out";
        std::ofstream(input_) << commands;
        run_ = std::string(VEXO_CLI_PATH) + " --host 127.0.0.1 --port " + std::to_string(port) +
               " <" + input_ + " >" + output + " 2>&1";
        thread_ = std::thread([this] { status_ = std::system(run_.c_str()); });
    }
    ~Cli() {
        if (thread_.joinable())
            thread_.join();
        std::remove(input_.c_str());
        std::remove(output.c_str());
    }
    int Finish() {
        thread_.join();
        return status_;
    }
    // Waits (up to 30 s) until the output holds `text`.
    bool Shows(const std::string& text) {
        for (int i = 0; i < 1500; ++i) {
            if (ReadFile(output).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string output;

  private:
    std::string input_, run_;
    int status_ = -1;
    std::thread thread_;
};

}  // namespace

TEST(CliExtensions, AScoredGameWithKomiAnObserverAndADroppedConnection) {
    TestServer ts;
    Relay relay(ts.port);
    ASSERT_NE(relay.port, 0);
    const std::string dir = ::testing::TempDir() + "cli_ext_" + std::to_string(::getpid());
    const std::string blackSgf = dir + "_black.sgf", whiteSgf = dir + "_white.sgf";
    // Black builds a wall on column C and drops a lone stone at G3 in white's area; white a
    // wall on column D, so that no point is neutral. Two passes start scoring; white marks
    // G3 dead and both accept: black 27, white 54, komi 6.5.
    std::string black = "hello alice\ncreate 9 black komi 6.5\nwait offer\naccept\n";
    std::string white = "hello bob\njoin 2\nwait start\n";
    for (int row = 9; row >= 1; --row) {
        black += "wait turn\nmove C" + std::to_string(row) + "\n";
        // White thinks a while over D5, so that the cut after C5 comes mid-game even
        // when the scripts outrun the test's polling.
        white += row == 5 ? "wait turn\nsleep 1500\nmove D5\n"
                          : "wait turn\nmove D" + std::to_string(row) + "\n";
    }
    black += "wait turn\nmove G3\nwait turn\npass\nwait accept\ndone\nwait end\nsave " + blackSgf +
             "\nquit\n";
    white += "wait turn\npass\nwait count\nmark G3\nwait count\ndone\nwait end\nsave " + whiteSgf +
             "\nquit\n";
    Cli b("black", relay.port, black);
    ASSERT_TRUE(b.Shows("table 2 created"));
    Cli w("white", ts.port, white);
    // An observer comes in mid-game.
    ASSERT_TRUE(b.Shows("black plays C7"));
    Cli o("observer", ts.port, "hello carol\nobserve 2\nwait end 60000\nquit\n");
    // Black's connection breaks in the middle of the game.
    ASSERT_TRUE(b.Shows("black plays C5"));
    relay.Cut();
    EXPECT_EQ(b.Finish(), 0);
    EXPECT_EQ(w.Finish(), 0);
    EXPECT_EQ(o.Finish(), 0);
    const std::string bo = ReadFile(b.output), wo = ReadFile(w.output), oo = ReadFile(o.output);
    EXPECT_NE(bo.find("reconnected: your seat at table 2 is yours again"), std::string::npos) << bo;
    EXPECT_NE(wo.find("your opponent's connection broke"), std::string::npos) << wo;
    EXPECT_NE(wo.find("your opponent is back"), std::string::npos) << wo;
    for (const std::string* out : {&bo, &wo})
        EXPECT_NE(out->find("game over: white wins by 33.5"), std::string::npos) << *out;
    EXPECT_NE(oo.find("watching table 2"), std::string::npos) << oo;
    EXPECT_NE(oo.find("table 2: white wins by 33.5"), std::string::npos) << oo;

    const std::string sgf = ReadFile(blackSgf);
    EXPECT_EQ(sgf, ReadFile(whiteSgf));
    for (const char* part : {"SZ[9]", "KM[6.5]", "PB[alice]", "PW[bob]", "RE[W+33.5]", "DT[",
                             ";B[ca];W[da]", ";B[gg];W[];B[])"}) {
        EXPECT_NE(sgf.find(part), std::string::npos) << part << " in " << sgf;
    }
    // gnugo, when installed, reads the record and scores it the same (area, komi 6.5).
    const char* gnugo = std::getenv("VEXO_GNUGO");
    std::string tool = gnugo != nullptr ? gnugo : "/usr/games/gnugo";
    if (::access(tool.c_str(), X_OK) == 0) {
        const std::string score = dir + "_score.txt";
        const std::string cmd = "printf 'loadsgf " + blackSgf + "\\nfinal_score\\nquit\\n' | " +
                                tool + " --mode gtp --chinese-rules >" + score + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_NE(ReadFile(score).find("= W+33.5"), std::string::npos) << ReadFile(score);
        std::remove(score.c_str());
    }
    std::remove(blackSgf.c_str());
    std::remove(whiteSgf.c_str());
}

// A handicap game between two vexo-cli players: white moves first, black takes back a move
// with white's consent, white's own request is declined; the record has the stones.
TEST(CliExtensions, HandicapGameWithUndoAcceptedAndDeclined) {
    TestServer ts;
    const std::string sgf =
        ::testing::TempDir() + "cli_handicap_" + std::to_string(::getpid()) + ".sgf";
    const std::string black =
        "hello alice\ncreate 9 black handicap 2\nwait offer\naccept\n"
        "wait turn\nmove E5\nundo\nsleep 1500\nwait turn\nmove D5\n"
        "wait turn\nsleep 1000\ndecline-undo\nmove F6\nwait end\nsave " +
        sgf + "\nquit\n";
    const std::string white =
        "hello bob\njoin 2\nwait start\nwait turn\nmove C7\nwait turn\nsleep 1000\naccept-undo\n"
        "wait turn\nmove F4\nundo\nsleep 2000\nwait turn\nresign\nwait end\nquit\n";
    Cli b("hblack", ts.port, black);
    ASSERT_TRUE(b.Shows("table 2 created"));
    Cli w("hwhite", ts.port, white);
    EXPECT_EQ(b.Finish(), 0);
    EXPECT_EQ(w.Finish(), 0);
    const std::string bo = ReadFile(b.output), wo = ReadFile(w.output);
    for (const std::string* out : {&bo, &wo})
        EXPECT_NE(out->find("handicap: 2 black stones; white moves first"), std::string::npos)
            << *out;
    EXPECT_NE(wo.find("your opponent asks to take back move 2"), std::string::npos) << wo;
    EXPECT_NE(bo.find("move 2 is taken back"), std::string::npos) << bo;
    EXPECT_NE(bo.find("your opponent asks to take back move 3"), std::string::npos) << bo;
    EXPECT_NE(wo.find("taking back move 3 was declined"), std::string::npos) << wo;
    const std::string record = ReadFile(sgf);
    for (const char* part : {"KM[0.5]", "HA[2]AB[gc][cg]", ";W[cc];B[de];W[ff];B[fd]"})
        EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
    EXPECT_EQ(record.find("B[ee]"), std::string::npos) << record;
    std::remove(sgf.c_str());
}

// `time` shows both clocks as they stand (main time, byo-yomi periods and their length),
// and each move's clock line says the same: alice's clock runs while she thinks, bob's
// does not; without a game there is none to show.
TEST(CliExtensions, TimeShowsBothClocksAndEachMoveToo) {
    TestServer ts;
    const std::string black =
        "hello alice\ntime\ncreate 9 black time 1 30 3\nwait offer\naccept\nwait turn\n"
        "sleep 1300\ntime\nmove E5\nwait turn\nresign\nwait end\nquit\n";
    const std::string white = "hello bob\njoin 2\nwait start\nwait turn\nmove C7\nwait end\nquit\n";
    Cli b("tblack", ts.port, black);
    ASSERT_TRUE(b.Shows("table 2 created"));
    Cli w("twhite", ts.port, white);
    EXPECT_EQ(b.Finish(), 0);
    EXPECT_EQ(w.Finish(), 0);
    const std::string bo = ReadFile(b.output), wo = ReadFile(w.output);
    EXPECT_NE(bo.find("error: no game in progress"), std::string::npos) << bo;
    // `time` after 1.3 s of black's thinking.
    EXPECT_TRUE(std::regex_search(bo, std::regex("clock: black 0:5[0-9] \\+ 3 periods of 30 s "
                                                 "\\(to move\\), white 1:00 \\+ 3 periods of "
                                                 "30 s\n")))
        << bo;
    // After black's move the server's record: white to move, black's time spent.
    for (const std::string* out : {&bo, &wo}) {
        EXPECT_TRUE(std::regex_search(*out, std::regex("clock: black 0:5[0-9] \\+ 3 periods of "
                                                       "30 s, white 1:00 \\+ 3 periods of 30 "
                                                       "s \\(to move\\)")))
            << *out;
    }
}
