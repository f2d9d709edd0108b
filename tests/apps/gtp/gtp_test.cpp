// vexo-gtp: the engine's pipes and answers against small fake engines (shell scripts that
// answer garbage, stall or die), GTP vertices, and whole games through a real vexo-server:
// gnugo against gnugo to a scored result that the archive keeps and gnugo reads back the
// same, a person at vexo-cli against gnugo, and fake engines failing in mid-game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/program_runner.h"
#include "gtp/gtp_engine.h"
#include "gtp/gtp_vertex.h"
#include "support/ports.h"

using apptest::Process;
using apptest::ReadFile;
using vexo::gtp::GenMove;
using vexo::gtp::GtpEngine;
using vexo::gtp::GtpStatus;

namespace {

const char kGnugo[] = "/usr/games/gnugo";
bool HaveGnugo() {
    return ::access(kGnugo, X_OK) == 0;
}

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/vexo-gtp-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    ~TempDir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// A fake engine: a shell script that answers the setup commands and then behaves as
// `onGenmove` says (shell code run for genmove).
std::string FakeEngine(const std::string& dir, const std::string& name,
                       const std::string& onGenmove) {
    const std::string path = dir + "/" + name + ".sh";
    std::ofstream(path) << "#!/bin/sh\n"
                           "while read -r cmd rest; do\n"
                           "  case \"$cmd\" in\n"
                           "    protocol_version) printf '= 2\\n\\n' ;;\n"
                           "    genmove) " +
                               onGenmove +
                               " ;;\n"
                               "    quit) printf '=\\n\\n'; exit 0 ;;\n"
                               "    *) printf '=\\n\\n' ;;\n"
                               "  esac\n"
                               "done\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(GtpVertex, GenmoveAnswersAndVertexLists) {
    struct Case {
        const char* text;
        bool ok;
        GenMove::Kind kind;
        unsigned x, y;
    } cases[] = {
        {"D4", true, GenMove::kPoint, 3, 5},      {"d4", true, GenMove::kPoint, 3, 5},
        {"pass", true, GenMove::kPass, 0, 0},     {"PASS", true, GenMove::kPass, 0, 0},
        {"resign", true, GenMove::kResign, 0, 0}, {"J9", true, GenMove::kPoint, 8, 0},
        {"I5", false, GenMove::kPass, 0, 0},      {"K1", false, GenMove::kPass, 0, 0},
        {"D4 E5", false, GenMove::kPass, 0, 0},   {"", false, GenMove::kPass, 0, 0},
        {"banana", false, GenMove::kPass, 0, 0},
    };
    for (const Case& c : cases) {
        GenMove m;
        EXPECT_EQ(vexo::gtp::ParseGenMove(c.text, 9, m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m.kind, c.kind) << c.text;
            EXPECT_EQ(m.x, c.x) << c.text;
            EXPECT_EQ(m.y, c.y) << c.text;
        }
    }
    std::vector<GenMove> dead;
    ASSERT_TRUE(vexo::gtp::ParseVertexList("A1 B2\nC3", 9, dead));
    EXPECT_EQ(dead.size(), 3u);
    EXPECT_TRUE(vexo::gtp::ParseVertexList("", 9, dead));
    EXPECT_TRUE(dead.empty());
    EXPECT_FALSE(vexo::gtp::ParseVertexList("A1 Z99", 9, dead));
    EXPECT_EQ(vexo::gtp::VertexWord(3, 5, 9), "D4");
}

// Each way an engine can fail is told apart, and the call returns.
TEST(GtpEngine, AnswersGarbageStallsAndDeathsAreTold) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* onGenmove;
        GtpStatus status;
        const char* text;
    } cases[] = {
        {"good", "printf '= C3\\n\\n'", GtpStatus::kOk, "C3"},
        {"withid", "printf '=7 C3\\r\\n\\r\\n'", GtpStatus::kOk, "C3"},
        {"refuses", "printf '? no moves today\\n\\n'", GtpStatus::kRefused, "no moves today"},
        {"garbage", "printf 'hello there\\n\\n'", GtpStatus::kMalformed, ""},
        {"stalls", "sleep 30", GtpStatus::kTimedOut, ""},
        {"dies", "exit 3", GtpStatus::kDied, ""},
        {"floods", "head -c 100000 /dev/zero | tr '\\\\0' x", GtpStatus::kMalformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtpEngine engine;
        std::string error;
        ASSERT_TRUE(engine.Start({FakeEngine(dir.path, c.name, c.onGenmove)}, error)) << error;
        EXPECT_EQ(engine.Ask("protocol_version", 5000).text, "2");
        const auto a = engine.Ask("genmove b", 300);
        EXPECT_EQ(a.status, c.status) << a.text;
        if (c.status == GtpStatus::kOk || c.status == GtpStatus::kRefused) {
            EXPECT_EQ(a.text, c.text);
        }
        engine.Quit();  // a stalled engine is killed
        EXPECT_FALSE(engine.Running());
    }
    GtpEngine missing;
    std::string error;
    EXPECT_FALSE(missing.Start({dir.path + "/no-such-engine"}, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(missing.Start({}, error));
}

namespace {

// A vexo-server with an archive, and a folder for everything the test writes.
class Site {
  public:
    Site() {
        port = apptest::StartServer(server, VEXO_SERVER_PATH, {"--db", dir.path + "/games.sqlite"},
                                    dir.path + "/server.log");
        EXPECT_NE(port, 0) << ReadFile(dir.path + "/server.log");
    }
    std::unique_ptr<Process> Bridge(const std::string& name, std::vector<std::string> mode,
                                    std::vector<std::string> engine) {
        std::vector<std::string> args{VEXO_GTP_PATH, "--port", std::to_string(port), "--name", name,
                                      "--games",     "1",      "--timeout-s",        "2"};
        args.insert(args.end(), mode.begin(), mode.end());
        args.push_back("--");
        args.insert(args.end(), engine.begin(), engine.end());
        return std::make_unique<Process>(args, Log(name));
    }
    std::string Log(const std::string& name) const { return dir.path + "/" + name + ".log"; }
    // The archive's games as exported SGF files, after the server stopped.
    std::string Export(unsigned id) {
        if (server) {
            server->Signal(SIGTERM);
            EXPECT_EQ(server->Wait(), 0);
            server.reset();
        }
        const std::string cmd = "'" VEXO_SERVER_PATH "' --db '" + dir.path +
                                "/games.sqlite' --export-sgf '" + dir.path + "/sgf' >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir.path + "/sgf/game-" + std::to_string(id) + ".sgf";
    }
    TempDir dir;
    std::unique_ptr<Process> server;
    int port = 0;
};

std::vector<std::string> Gnugo() {
    return {kGnugo, "--mode", "gtp", "--level", "1", "--chinese-rules"};
}

// The winner and margin gnugo finds in an SGF file ("B+0.5").
std::string GnugoScore(const std::string& sgf, const std::string& dir) {
    const std::string out = dir + "/score.txt";
    const std::string cmd = "printf 'loadsgf " + sgf + "\\nfinal_score\\nquit\\n' | " + kGnugo +
                            " --mode gtp --chinese-rules >" + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string text = ReadFile(out);
    const size_t at =
        text.find("= B+") != std::string::npos ? text.find("= B+") : text.find("= W+");
    return at == std::string::npos ? text : text.substr(at + 2, text.find('\n', at) - at - 2);
}

}  // namespace

TEST(GtpBridge, GnugoAgainstGnugoToAScoredResultKeptInTheArchive) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed (scripts/setup.sh installs it)";
    Site site;
    auto black = site.Bridge("black", {"--create", "9", "--komi", "6.5"}, Gnugo());
    // The second one joins the table the first opened (it waits for one).
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.dir.path + "/server.log").find("connect: \"black\"") !=
               std::string::npos;
    }));
    auto white = site.Bridge("white", {"--accept-any"}, Gnugo());
    EXPECT_EQ(white->Wait(), 0) << ReadFile(site.Log("white"));
    EXPECT_EQ(black->Wait(), 0) << ReadFile(site.Log("black"));
    const std::string log = ReadFile(site.Log("black"));
    const size_t over = log.find("game over: ");
    ASSERT_NE(over, std::string::npos) << log;
    EXPECT_NE(log.find("game 2 is over"), std::string::npos) << log;
    EXPECT_NE(ReadFile(site.dir.path + "/server.log").find("by score"), std::string::npos);

    const std::string sgf = site.Export(1);
    const std::string record = ReadFile(sgf);
    const size_t re = record.find("RE[");
    ASSERT_NE(re, std::string::npos) << record;
    const std::string result = record.substr(re + 3, record.find(']', re) - re - 3);
    EXPECT_TRUE(result[1] == '+' && result != "B+R" && result != "W+R") << result;
    // gnugo's own count of the record names the same winner (the dead stones the engines
    // marked and gnugo's final_score can differ by a point or a group when the machine is
    // loaded and the engines' time runs short; exact counts are the review test's).
    const std::string gnugo = GnugoScore(sgf, site.dir.path);
    EXPECT_EQ(gnugo.substr(0, 2), result.substr(0, 2)) << gnugo << " vs " << result << "\n"
                                                       << record;
}

// Game after game: the second game of two bridges starts on an empty board (the owner's
// new table is not taken for the old game going on) and ends with a result too.
TEST(GtpBridge, TwoGamesInARowBothScored) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed";
    Site site;
    auto black = site.Bridge("black", {"--create", "9", "--games", "2"}, Gnugo());
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.dir.path + "/server.log").find("connect: \"black\"") !=
               std::string::npos;
    }));
    auto white = site.Bridge("white", {"--accept-any", "--games", "2"}, Gnugo());
    EXPECT_EQ(white->Wait(), 0) << ReadFile(site.Log("white"));
    EXPECT_EQ(black->Wait(), 0) << ReadFile(site.Log("black"));
    for (const char* who : {"black", "white"}) {
        const std::string log = ReadFile(site.Log(who));
        EXPECT_EQ(log.find("already taken"), std::string::npos) << log;
        EXPECT_EQ(log.find("move refused"), std::string::npos) << log;
    }
    site.Export(1);
    for (unsigned game : {1u, 2u}) {
        const std::string record =
            ReadFile(site.dir.path + "/sgf/game-" + std::to_string(game) + ".sgf");
        const size_t re = record.find("RE[");
        ASSERT_NE(re, std::string::npos) << game << ": " << record;
        EXPECT_EQ(record.substr(re + 4, 1) == "+" ? 1 : 0, 1) << record;
        EXPECT_EQ(record.find("RE[0]"), std::string::npos) << record;  // not void
    }
}

TEST(GtpBridge, APersonAtVexoCliAgainstGnugo) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed";
    Site site;
    auto engine = site.Bridge("gnugo", {"--create", "9", "--colour", "white"}, Gnugo());
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.dir.path + "/server.log").find("connect: \"gnugo\"") !=
               std::string::npos;
    }));
    const std::string script = site.dir.path + "/person.txt", out = site.dir.path + "/person.out";
    std::ofstream(script) << "hello person\njoin 2\nwait start\nwait turn\nmove E5\nwait turn\n"
                             "move C3\nwait turn\nresign\nwait end\nquit\n";
    const std::string cli = "'" VEXO_CLI_PATH "' --host 127.0.0.1 --port " +
                            std::to_string(site.port) + " <" + script + " >" + out + " 2>&1";
    EXPECT_EQ(std::system(cli.c_str()), 0) << ReadFile(out);
    EXPECT_EQ(engine->Wait(), 0) << ReadFile(site.Log("gnugo"));
    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("white wins by resignation"), std::string::npos) << said;
    const std::string record = ReadFile(site.Export(1));
    EXPECT_NE(record.find("PB[person]PW[gnugo]"), std::string::npos) << record;
    EXPECT_NE(record.find(";B[ee];W["), std::string::npos) << record;
    EXPECT_NE(record.find("RE[W+R]"), std::string::npos) << record;
}

// An engine that fails in mid-game: the bridge says why in its log, leaves the table (a
// resignation) and ends; its opponent hears the result and that it left.
TEST(GtpBridge, AFailingEngineLeavesCleanly) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed";
    struct Case {
        const char* name;
        const char* onGenmove;
        const char* says;
    } cases[] = {
        {"garbage", "printf '= banana\\n\\n'", "not a move"},
        {"occupied", "printf '= A1\\n\\n'", "not legal here"},
        {"stalls", "sleep 30", "did not answer in time"},
        {"dies", "exit 3", "exited or closed its output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        // The fake engine plays white; its first genmove answers A1 (gnugo, black, opens
        // elsewhere), the next ones fail as the case says.
        const std::string fake =
            FakeEngine(site.dir.path, c.name,
                       std::string("if [ -e \"$0.once\" ]; then ") + c.onGenmove +
                           "; else : > \"$0.once\"; printf '= A1\\n\\n'; fi");
        auto bad = site.Bridge("fake", {"--create", "9", "--colour", "white"}, {fake});
        ASSERT_TRUE(vexo::testing::WaitUntil([&] {
            return ReadFile(site.dir.path + "/server.log").find("connect: \"fake\"") !=
                   std::string::npos;
        }));
        auto gnugo = site.Bridge("gnugo", {"--accept-any"}, Gnugo());
        EXPECT_EQ(bad->Wait(), 1) << ReadFile(site.Log("fake"));
        const std::string log = ReadFile(site.Log("fake"));
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("because of the engine"), std::string::npos) << log;
        EXPECT_EQ(gnugo->Wait(), 0) << ReadFile(site.Log("gnugo"));
        // Leaving a game in progress is a resignation.
        EXPECT_NE(ReadFile(site.Log("gnugo")).find("black wins by resignation"), std::string::npos)
            << ReadFile(site.Log("gnugo"));
        EXPECT_NE(ReadFile(site.Log("gnugo")).find(") left"), std::string::npos)
            << ReadFile(site.Log("gnugo"));
    }
}

// A player leaves a game in progress (a resignation, archived so); gnugo, who sits down
// at that table next, plays a fresh game: none of the old moves is in its record.
TEST(GtpBridge, SitsDownToAFreshGameAfterALeave) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed";
    Site site;
    auto cli = [&](const std::string& name, const std::string& commands) {
        std::ofstream(site.dir.path + "/" + name + ".txt") << commands;
        return std::make_unique<Process>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec '" VEXO_CLI_PATH "' --host 127.0.0.1 --port " +
                                         std::to_string(site.port) + " <'" + site.dir.path + "/" +
                                         name + ".txt'"},
            site.Log(name));
    };
    // The owner hears two ends of the first game: its result, then the leave.
    auto owner = cli("owner",
                     "hello owner\ncreate 9 black\nwait offer\naccept\nwait turn\nmove C3\n"
                     "wait turn\nmove D4\nwait end\nwait end\nwait offer\naccept\nwait turn\n"
                     "move C3\nwait turn\nresign\nwait end\nquit\n");
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.Log("owner")).find("waiting for an opponent") != std::string::npos;
    }));
    auto first = cli("first",
                     "hello first\njoin 2\nwait start\nwait turn\nmove G7\nwait turn\n"
                     "leave\nleave\nquit\n");
    EXPECT_EQ(first->Wait(), 0) << ReadFile(site.Log("first"));
    auto engine = site.Bridge("gnugo", {"--accept-any", "--games", "1"}, Gnugo());
    EXPECT_EQ(engine->Wait(), 0) << ReadFile(site.Log("gnugo"));
    EXPECT_EQ(owner->Wait(), 0) << ReadFile(site.Log("owner"));
    const std::string left = ReadFile(site.Export(1));
    EXPECT_NE(left.find("PW[first]"), std::string::npos) << left;
    EXPECT_NE(left.find(";B[cg];W[gc];B[df])"), std::string::npos) << left;
    EXPECT_NE(left.find("RE[B+R]"), std::string::npos) << left;
    const std::string fresh = ReadFile(site.Export(2));
    EXPECT_NE(fresh.find("PW[gnugo]"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find(";B[cg];W["), std::string::npos) << fresh;
    // The first game's third move (D4) was never played in the fresh one (gnugo may well
    // answer C3 at G7 as the first white player did, so that point proves nothing).
    EXPECT_EQ(fresh.find(";B[df]"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("RE[W+R]"), std::string::npos) << fresh;
}

// An engine that resigns: the game ends once, the bridge asks for no further move, leaves
// the table and, after its last game, exits.
TEST(GtpBridge, AnEngineThatResignsEndsItsGame) {
    Site site;
    const std::string fake =
        FakeEngine(site.dir.path, "quitter", "echo x >> \"$0.genmoves\"; printf '= resign\\n\\n'");
    auto bridge = site.Bridge("quitter", {"--create", "9", "--colour", "white"}, {fake});
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.dir.path + "/server.log").find("connect: \"quitter\"") !=
               std::string::npos;
    }));
    const std::string script = site.dir.path + "/person.txt", out = site.dir.path + "/person.out";
    std::ofstream(script)
        << "hello person\njoin 2\nwait start\nwait turn\nmove E5\nwait end\nquit\n";
    const std::string cli = "'" VEXO_CLI_PATH "' --host 127.0.0.1 --port " +
                            std::to_string(site.port) + " <" + script + " >" + out + " 2>&1";
    EXPECT_EQ(std::system(cli.c_str()), 0) << ReadFile(out);
    // A bridge that asks on and on is stopped here, and the count below says so.
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        bridge->Signal(SIGKILL);
    });
    const int status = bridge->Wait();
    watchdog.detach();
    EXPECT_EQ(status, 0) << ReadFile(site.Log("quitter"));
    EXPECT_NE(ReadFile(out).find("black wins by resignation"), std::string::npos) << ReadFile(out);
    EXPECT_EQ(ReadFile(fake + ".genmoves"), "x\n");
    EXPECT_NE(ReadFile(site.Log("quitter")).find("game 2 is over"), std::string::npos);
}

// gnugo against gnugo with two handicap stones: the engines get the stones, white starts,
// and the archived record (HA, AB, komi 0.5) scores with gnugo as the server scored it.
TEST(GtpBridge, HandicapGameGnugoAgainstGnugo) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed";
    Site site;
    auto black = site.Bridge("black", {"--create", "9", "--handicap", "2"}, Gnugo());
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.dir.path + "/server.log").find("connect: \"black\"") !=
               std::string::npos;
    }));
    auto white = site.Bridge("white", {"--accept-any"}, Gnugo());
    EXPECT_EQ(white->Wait(), 0) << ReadFile(site.Log("white"));
    EXPECT_EQ(black->Wait(), 0) << ReadFile(site.Log("black"));
    const std::string sgf = site.Export(1);
    const std::string record = ReadFile(sgf);
    for (const char* part : {"KM[0.5]", "HA[2]AB[gc][cg]", ";W["})
        EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
    EXPECT_LT(record.find(";W["), record.find(";B[")) << "white moves first: " << record;
    const size_t re = record.find("RE[");
    ASSERT_NE(re, std::string::npos) << record;
    const std::string result = record.substr(re + 3, record.find(']', re) - re - 3);
    EXPECT_TRUE(result[1] == '+' && result != "B+R" && result != "W+R") << result;
    // The server counts with the dead stones the two engines marked; gnugo's final_score
    // judges them itself, and in a game two engines played out (at whatever pace the
    // machine gives them) the two can disagree on a group, so only the winner must agree
    // here (a position both read alike is counted exactly alike in sgf_review_test).
    const std::string gnugo = GnugoScore(sgf, site.dir.path);
    ASSERT_GE(gnugo.size(), 3u) << gnugo;
    EXPECT_EQ(gnugo.substr(0, 2), result.substr(0, 2)) << gnugo << " vs " << result << "\n"
                                                       << record;
}

// A person at vexo-cli asks to take a move back: gnugo, which knows undo, lets it; an
// engine without undo declines.
TEST(GtpBridge, UndoAcceptedByGnugoAndDeclinedWithoutUndo) {
    if (!HaveGnugo())
        GTEST_SKIP() << "gnugo is not installed";
    for (bool withUndo : {true, false}) {
        SCOPED_TRACE(withUndo ? "gnugo" : "an engine without undo");
        Site site;
        const std::vector<std::string> engine =
            withUndo ? Gnugo()
                     : std::vector<std::string>{
                           FakeEngine(site.dir.path, "noundo", "printf '= pass\\n\\n'")};
        auto bridge = site.Bridge("engine", {"--create", "9", "--colour", "white"}, engine);
        ASSERT_TRUE(vexo::testing::WaitUntil([&] {
            return ReadFile(site.dir.path + "/server.log").find("connect: \"engine\"") !=
                   std::string::npos;
        }));
        const std::string script = site.dir.path + "/person.txt",
                          out = site.dir.path + "/person.out";
        std::ofstream(script) << "hello person\njoin 2\nwait start\nwait turn\nmove E5\nundo\n"
                                 "sleep 1500\nwait turn\nmove C3\nwait turn\nresign\nwait end\n"
                                 "quit\n";
        const std::string cli = "'" VEXO_CLI_PATH "' --host 127.0.0.1 --port " +
                                std::to_string(site.port) + " <" + script + " >" + out + " 2>&1";
        EXPECT_EQ(std::system(cli.c_str()), 0) << ReadFile(out);
        EXPECT_EQ(bridge->Wait(), 0) << ReadFile(site.Log("engine"));
        const std::string said = ReadFile(out);
        EXPECT_NE(said.find(withUndo ? "move 1 is taken back" : "taking back move 1 was declined"),
                  std::string::npos)
            << said << ReadFile(site.Log("engine"));
        const std::string record = ReadFile(site.Export(1));
        if (withUndo) {
            EXPECT_EQ(record.find("B[ee]"), std::string::npos) << record;
            EXPECT_NE(record.find(";B[cg]"), std::string::npos) << record;
        } else {
            EXPECT_NE(record.find(";B[ee]"), std::string::npos) << record;
        }
    }
}

// --account: the bridge logs in with a password from a private file or a descriptor (never
// the command line) and shows up online as the account; a file others may read, a wrong
// password and a missing password source are refused with the reason, before any table.
TEST(GtpBridge, LogsInToAnAccountWithAPasswordFromAFileOrADescriptor) {
    Site site;
    const std::string setup = site.dir.path + "/setup.txt", pw = site.dir.path + "/pw.txt";
    std::ofstream(setup) << "hello engine1\nregister\nquit\n";
    std::ofstream(pw) << "correct horse\ncorrect horse\n";
    const std::string port = std::to_string(site.port);
    const std::string cli = "'" VEXO_CLI_PATH "' --host 127.0.0.1 --port " + port +
                            " --password-fd 3 3<" + pw + " <" + setup + " >" + site.dir.path +
                            "/setup.out 2>&1";
    ASSERT_EQ(std::system(cli.c_str()), 0) << ReadFile(site.dir.path + "/setup.out");
    const std::string engine = FakeEngine(site.dir.path, "idle", "printf '= pass\\n\\n'");
    auto run = [&](const std::string& name, std::vector<std::string> flags) {
        std::vector<std::string> args{VEXO_GTP_PATH, "--port", port, "--create", "9"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {"--", engine});
        return std::make_unique<Process>(args, site.Log(name));
    };
    const std::string secret = site.dir.path + "/secret", open = site.dir.path + "/open";
    std::ofstream(secret) << "correct horse\n";
    std::ofstream(open) << "correct horse\n";
    std::ofstream(site.dir.path + "/wrong") << "battery staple\n";
    ::chmod(secret.c_str(), 0600);
    ::chmod(open.c_str(), 0644);
    ::chmod((site.dir.path + "/wrong").c_str(), 0600);
    struct Refused {
        const char* name;
        std::vector<std::string> flags;
        int status;
        const char* said;
    } refused[] = {
        {"open", {"--account", "engine1", "--password-file", open}, 1, "may be read by others"},
        {"wrong",
         {"--account", "engine1", "--password-file", site.dir.path + "/wrong"},
         1,
         "wrong password"},
        {"none", {"--account", "engine1"}, 2, "needs one of --password-fd"},
        {"stray", {"--password-file", secret}, 2, "go with --account"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        auto bridge = run(r.name, r.flags);
        EXPECT_EQ(bridge->Wait(), r.status);
        const std::string log = ReadFile(site.Log(r.name));
        EXPECT_NE(log.find(r.said), std::string::npos) << log;
        EXPECT_EQ(log.find("table 2"), std::string::npos) << log;
        EXPECT_EQ(log.find("horse"), std::string::npos) << log;
    }
    auto bridge = run("account", {"--account", "engine1", "--password-file", secret});
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(site.Log("account")).find("logged in as engine1") != std::string::npos;
    })) << ReadFile(site.Log("account"));
    const std::string who = site.dir.path + "/who.txt", whoOut = site.dir.path + "/who.out";
    std::ofstream(who) << "hello watcher\nwho\nquit\n";
    ASSERT_EQ(std::system(("'" VEXO_CLI_PATH "' --host 127.0.0.1 --port " + port + " <" + who +
                           " >" + whoOut + " 2>&1")
                              .c_str()),
              0);
    EXPECT_NE(ReadFile(whoOut).find("engine1  "), std::string::npos) << ReadFile(whoOut);
    EXPECT_EQ(ReadFile(whoOut).find("engine1  guest"), std::string::npos) << ReadFile(whoOut);
    bridge->Signal(SIGTERM);
    bridge->Wait();
    // The same through a descriptor the caller opened.
    const std::string fdRun = "'" VEXO_GTP_PATH "' --port " + port +
                              " --create 9 --account engine1 --password-fd 3 3<" + secret + " -- " +
                              engine + " >" + site.Log("fd") + " 2>&1 & pid=$!; " +
                              "for i in $(seq 100); do grep -q 'logged in' " + site.Log("fd") +
                              " && break; sleep 0.1; done; kill $pid; wait $pid 2>/dev/null";
    (void)std::system(fdRun.c_str());
    EXPECT_NE(ReadFile(site.Log("fd")).find("logged in as engine1"), std::string::npos)
        << ReadFile(site.Log("fd"));
}
