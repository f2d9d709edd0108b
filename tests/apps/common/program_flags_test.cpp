// The flag tables of the programs: typed values, ranges, help and every kind of mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/program_flags.h"

using vexo::app::FlagTable;
using Outcome = FlagTable::Outcome;

namespace {

// A program's variables and its table.
struct Program {
    // The table built below is given the addresses of these members and a lambda that holds this,
    // so a copied Program would still have that lambda write to the original's colour. The 7777 is
    // also the default the help test expects to be printed.
    unsigned port = 7777;
    bool quiet = false;
    std::string host;
    std::string colour = "none";
    FlagTable table{"prog", "usage: prog [flags]", "Does things."};
    Program() {
        table.Number("port", "PORT", &port, 1, 65535, "port to use")
            .Switch("quiet", &quiet, "say less")
            .Text("host", "HOST", &host, "where to go")
            .Custom(
                "colour", "C",
                [this](const std::string& v) -> std::string {
                    // The returned text is the verdict: empty accepts the value, anything else
                    // becomes the mistake reported. The check comes before the assignment, so a
                    // refused colour leaves the old one in place.
                    if (v != "black" && v != "white")
                        return "bad colour: " + v;
                    colour = v;
                    return "";
                },
                "black or white");
    }
    Outcome Parse(std::vector<const char*> args, std::string& mistake) {
        // Parse expects arguments laid out as main gets them, with the program's name first.
        // {"--port", "5"} is passed as three entries, and an empty list as one.
        args.insert(args.begin(), "prog");
        return table.Parse(int(args.size()), args.data(), mistake);
    }
};

}  // namespace

TEST(ProgramFlags, ValuesHelpAndEveryKindOfMistake) {
    struct Case {
        std::vector<const char*> args;
        // port and quiet are compared only for kRun and mistake only for kMistake, so the 0 in the
        // mistake rows is never looked at.
        Outcome outcome;
        unsigned port;  // after a run
        bool quiet;
        const char* mistake;  // a part of the message, for kMistake
    };
    // A repeated flag takes its last value: 5, then 6, gives 6. In the "-1" row the argument after
    // --port is read as its value even though it starts with a dash.
    const Case cases[] = {
        {{}, Outcome::kRun, 7777, false, ""},
        {{"--port", "5", "--port=6", "--quiet"}, Outcome::kRun, 6, true, ""},
        {{"--port=65535"}, Outcome::kRun, 65535, false, ""},
        {{"--help"}, Outcome::kHelp, 7777, false, ""},
        {{"-h", "--port", "1"}, Outcome::kHelp, 7777, false, ""},
        // --help wins over a bad value, but not over a malformed argument.
        {{"--port", "x", "--help"}, Outcome::kHelp, 7777, false, ""},
        {{"--help", "stray"}, Outcome::kMistake, 0, false, "unexpected argument: stray"},
        {{"--bogus"}, Outcome::kMistake, 0, false, "unknown flag: --bogus"},
        {{"--port"}, Outcome::kMistake, 0, false, "--port needs a value"},
        {{"--quiet=1"}, Outcome::kMistake, 0, false, "--quiet takes no value"},
        {{"stray"}, Outcome::kMistake, 0, false, "unexpected argument: stray"},
        {{"--"}, Outcome::kMistake, 0, false, "unexpected argument: --"},
        {{"--port", "0"}, Outcome::kMistake, 0, false, "bad value for --port: '0' (want 1-65535)"},
        {{"--port=70000"}, Outcome::kMistake, 0, false, "'70000' (want 1-65535)"},
        {{"--port", "x"}, Outcome::kMistake, 0, false, "bad value for --port: 'x'"},
        {{"--port", "-1"}, Outcome::kMistake, 0, false, "bad value for --port: '-1'"},
        {{"--port", "99999999999"}, Outcome::kMistake, 0, false, "bad value for --port"},
        {{"--port="}, Outcome::kMistake, 0, false, "bad value for --port: ''"},
        {{"--colour", "red"}, Outcome::kMistake, 0, false, "bad colour: red"},
    };
    for (const Case& c : cases) {
        // An empty list has no args[0] to name, hence the test.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        // Each row needs a new Program, because a run writes to its variables: the 6 from the
        // second row would otherwise still be there when a later row expects 7777.
        Program p;
        std::string mistake;
        Outcome outcome = p.Parse(c.args, mistake);
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == Outcome::kRun) {
            EXPECT_EQ(p.port, c.port);
            EXPECT_EQ(p.quiet, c.quiet);
        } else if (c.outcome == Outcome::kMistake) {
            EXPECT_NE(mistake.find(c.mistake), std::string::npos) << mistake;
        } else {
            EXPECT_EQ(p.port, 7777u) << "nothing is written when help is asked for";
        }
    }
}

TEST(ProgramFlags, TextAndCustomValuesLandInTheirVariables) {
    Program p;
    std::string mistake;
    // The spaced and the joined form both work for text and custom flags. "a b" is one argument,
    // later replaced by "c". A failed parse stops the test here, as the values below would mean
    // nothing.
    ASSERT_EQ(p.Parse({"--host", "a b", "--colour=white", "--host=c"}, mistake), Outcome::kRun)
        << mistake;
    EXPECT_EQ(p.host, "c");
    EXPECT_EQ(p.colour, "white");
}

TEST(ProgramFlags, HelpIsWrittenFromTheTable) {
    Program p;
    std::string mistake;
    p.Parse({"--port", "9"}, mistake);  // the default shown stays the program's own
    const std::string help = p.table.Help();
    // Searching backwards from position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(help.rfind("usage: prog [flags]\nDoes things.\n\nflags:\n", 0), 0u) << help;
    for (const char* line :
         {"  --port PORT                 port to use (1-65535, default 7777)\n",
          "  --quiet                     say less\n", "  --host HOST                 where to go\n",
          "  --colour C                  black or white\n",
          "  --help                      print this text\n"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "in\n" << help;
    }
    unsigned ms = 0;
    FlagTable t("prog", "usage: prog", "About.");
    t.Number("wait", "MS", &ms, 0, 9, "pause (0: none)");
    // The help text already ends in a bracket, so the range and default join it after a semicolon
    // instead of opening a second pair.
    EXPECT_EQ(t.FlagLines(),
              "  --wait MS                   pause (0: none; 0-9, default 0)\n"
              "  --help                      print this text\n");
}

TEST(ProgramFlags, LongHelpIsWrappedUnderItsColumn) {
    unsigned n = 1;
    FlagTable t("prog", "usage: prog", "About.");
    // Indent, dashes, name and value word take 2 + 2 + 23 + 1 + 5 = 33 columns, past column 30, so
    // the help text has to begin on a line of its own.
    t.Number("a-rather-long-flag-name", "VALUE", &n, 0, 9,
             "a help text long enough that it has to be wrapped onto a second line of the "
             "help, under the column where help texts start");
    const std::string lines = t.FlagLines();
    size_t start = std::string::npos;
    // The walk relies on a newline after the last line too: without one, end would be npos and end
    // + 1 would wrap to 0, starting over.
    for (size_t pos = 0, end; pos < lines.size(); pos = end + 1) {
        end = lines.find('\n', pos);
        std::string line = lines.substr(pos, end - pos);
        EXPECT_LE(line.size(), 92u) << line;
        if (line.find("a help text") != std::string::npos) {
            start = line.find("a help text");
        } else if (line.rfind("  --", 0) != 0) {
            // What is neither the start of the text nor a flag's own line is a continuation, and
            // must be indented to the same column.
            EXPECT_EQ(line.find_first_not_of(' '), 30u) << line;
        }
    }
    EXPECT_EQ(start, 30u) << lines;
}

TEST(ProgramFlags, ANumberInUnitsIsReadAndShownInUnits) {
    unsigned ms = 120000;
    FlagTable t("prog", "usage: prog", "About.");
    // The range and the typed value are in seconds, while the variable holds them times the last
    // argument: 120000 is shown as 120, and 5 is stored as 5000.
    t.Number("grace-s", "SECONDS", &ms, 0, 86400, "seat kept", 1000);
    EXPECT_EQ(t.FlagLines(),
              "  --grace-s SECONDS           seat kept (0-86400, default 120)\n"
              "  --help                      print this text\n");
    std::string mistake;
    const char* five[] = {"prog", "--grace-s", "5"};
    ASSERT_EQ(t.Parse(3, five, mistake), FlagTable::Outcome::kRun) << mistake;
    EXPECT_EQ(ms, 5000u);
    const char* tooMany[] = {"prog", "--grace-s=86401"};
    EXPECT_EQ(t.Parse(2, tooMany, mistake), FlagTable::Outcome::kMistake);
    EXPECT_EQ(mistake, "bad value for --grace-s: '86401' (want 0-86400)");
    // The refused value left the variable as the earlier parse set it.
    EXPECT_EQ(ms, 5000u);
    // A range whose top in units would not fit stops where it still fits.
    unsigned big = 0;
    FlagTable wide("prog", "usage: prog", "About.");
    // 4294967295 / 1000 rounds down to 4294967, the largest value whose product fits in 32 bits.
    // One more gives 4294968000, which is 705 too many and has to be refused, not wrapped.
    wide.Number("n-k", "N", &big, 0, 4294967295u, "thousands", 1000);
    const char* over[] = {"prog", "--n-k", "4294968"};
    EXPECT_EQ(wide.Parse(3, over, mistake), FlagTable::Outcome::kMistake);
    const char* top[] = {"prog", "--n-k", "4294967"};
    ASSERT_EQ(wide.Parse(3, top, mistake), FlagTable::Outcome::kRun) << mistake;
    EXPECT_EQ(big, 4294967000u);
}
