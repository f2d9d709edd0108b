// Command-line flags of the vexo programs. A program lists its flags once, each bound to
// one of its variables with a type and (for numbers) a range; that table parses argv
// ("--name value", "--name=value", "--help" or "-h") and writes the --help text.
//
//   unsigned port = 7777;
//   FlagTable flags("vexo-server", "usage: vexo-server [flags]", "Runs the server.");
//   flags.Number("port", "PORT", &port, 1, 65535, "TCP port to listen on");
//   if (int status = flags.Read(argc, argv); status >= 0) return status;
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vexo::app {

// Reads an unsigned decimal in [lo, hi]; false when malformed or out of range.
bool ParseUnsigned(const std::string& text, unsigned lo, unsigned hi, unsigned& out);

// True when the command line names the flag (as --name VALUE or --name=VALUE), to tell a
// value given from its default.
bool FlagGiven(int argc, char** argv, const char* name);

class FlagTable;

// Adds --connect-timeout-s SECONDS (1..600) to a client program's flags, into *milliseconds
// (whose value now, in whole seconds, is the default).
FlagTable& AddConnectTimeoutFlag(FlagTable& flags, unsigned* milliseconds);

class FlagTable {
  public:
    // How one reading of argv ended.
    enum class Outcome { kRun, kHelp, kMistake };
    // Reads a value for a Custom flag: empty when it takes the value, else the mistake.
    using Reader = std::function<std::string(const std::string& value)>;

    // `usage` is the first line of the help text, `about` what the program does (may
    // span lines), `epilogue` comes after the flags (may be empty).
    FlagTable(std::string program, std::string usage, std::string about, std::string epilogue = "");

    // --name N: an unsigned decimal in [lo, hi] into *value, whose value now is the
    // default. The help line shows the range and the default. With a unit, N counts units
    // and *value gets N * unit (--grace-s 5 into milliseconds: 5000); lo, hi and the
    // default shown are in units.
    FlagTable& Number(const char* name, const char* valueName, unsigned* value, unsigned lo,
                      unsigned hi, const char* help, unsigned unit = 1);
    // --name TEXT: any text into *value.
    FlagTable& Text(const char* name, const char* valueName, std::string* value, const char* help);
    // --name: takes no value; sets *value.
    FlagTable& Switch(const char* name, bool* value, const char* help);
    // --name VALUE read by `read`.
    FlagTable& Custom(const char* name, const char* valueName, Reader read, const char* help);

    // Reads argv[1..argc): every flag given is written to its variable, in order (a flag
    // given twice keeps the last value). kMistake with a message in `mistake` for an
    // unknown flag, a missing value, a value given to a switch, a positional argument or
    // a value its flag refuses; kHelp when --help or -h is among the arguments (the
    // other arguments are then checked for form only, and nothing is written).
    Outcome Parse(int argc, const char* const* argv, std::string& mistake) const;

    // Parse for a program's main: prints the help text (standard output, status 0) or
    // the mistake (standard error, status 2, pointing at --help) and returns that status;
    // -1 when the program runs on.
    int Read(int argc, const char* const* argv) const;
    // Prints "PROGRAM: message" and the pointer to --help on standard error; returns 2.
    int Mistake(const std::string& message) const;

    // The whole --help text.
    std::string Help() const;
    // Just the lines of the flags.
    std::string FlagLines() const;

  private:
    struct Flag {
        enum Kind { kNumber, kText, kSwitch, kCustom } kind = kText;
        std::string name, valueName, help;
        unsigned* number = nullptr;
        unsigned lo = 0, hi = 0, byDefault = 0, unit = 1;
        std::string* text = nullptr;
        bool* on = nullptr;
        Reader read;
    };
    Flag& Add(Flag::Kind kind, const char* name, const char* valueName, const char* help);
    const Flag* Find(const std::string& name) const;
    std::string Apply(const Flag& flag, const std::string& value) const;

    std::string program_, usage_, about_, epilogue_;
    std::vector<Flag> flags_;
};

}  // namespace vexo::app
