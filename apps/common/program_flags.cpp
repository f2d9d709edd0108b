// The flag table of the vexo programs: reading argv into the bound variables, and the
// --help text wrapped into two columns.
#include "common/program_flags.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

namespace vexo::app {
namespace {

// Keeps the flags in one vector, in the order they were added, and drives both parsing and the
// help text from it. The adding methods store a pointer to the caller's variable, which must
// therefore live until parsing is over. Parse first matches the arguments to their flags and
// collects the values, then has Apply check and write them in the order given. Read wraps that for
// a main function and turns the outcome into an exit status. Limits and defaults of numbers are
// held in the flag's unit and multiplied out only when a value is written.
constexpr size_t kHelpColumn = 30;  // where the help of each flag starts
constexpr size_t kWidth = 92;       // lines of the help text are wrapped before this

// `text` wrapped at word boundaries into lines that start at kHelpColumn.
std::string Wrapped(const std::string& text) {
    std::string out, line;
    const std::string indent(kHelpColumn, ' ');
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        std::string word = text.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // A line holds at most 62 characters (92 - 30), counting the space before the new word. A
        // longer word gets a line to itself: an empty line is not broken again, so no blank line
        // appears.
        if (!line.empty() && kHelpColumn + line.size() + 1 + word.size() > kWidth) {
            out += line + "\n" + indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

}  // namespace

bool ParseUnsigned(const std::string& text, unsigned lo, unsigned hi, unsigned& out) {
    // Ten digits hold every 32-bit value, and even 9999999999 fits in the 64-bit sum, so v cannot
    // wrap before the range check. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v < lo || v > hi)
        return false;
    out = unsigned(v);
    return true;
}

FlagTable::FlagTable(std::string program, std::string usage, std::string about,
                     std::string epilogue)
    : program_(std::move(program)),
      usage_(std::move(usage)),
      about_(std::move(about)),
      epilogue_(std::move(epilogue)) {}

FlagTable& FlagTable::Number(const char* name, const char* valueName, unsigned* value, unsigned lo,
                             unsigned hi, const char* help, unsigned unit) {
    Flag& f = Add(Flag::kNumber, name, valueName, help);
    f.number = value;
    f.lo = lo;
    f.hi = hi;
    // Apply and the default below divide by the unit, so zero becomes 1.
    f.unit = unit == 0 ? 1 : unit;
    // The variable is read now, so it must hold its default before the flag is added: 10000 with
    // unit 1000 shows as 10, and a remainder is cut off.
    f.byDefault = *value / f.unit;
    return *this;
}

FlagTable& FlagTable::Text(const char* name, const char* valueName, std::string* value,
                           const char* help) {
    Flag& f = Add(Flag::kText, name, valueName, help);
    f.text = value;
    return *this;
}

FlagTable& FlagTable::Switch(const char* name, bool* value, const char* help) {
    Flag& f = Add(Flag::kSwitch, name, "", help);
    f.on = value;
    return *this;
}

FlagTable& FlagTable::Custom(const char* name, const char* valueName, Reader read,
                             const char* help) {
    Flag& f = Add(Flag::kCustom, name, valueName, help);
    f.read = std::move(read);
    return *this;
}

FlagTable::Flag& FlagTable::Add(Flag::Kind kind, const char* name, const char* valueName,
                                const char* help) {
    // The reference holds only until the next flag is added, which may move the vector's elements;
    // the callers fill it in at once.
    Flag& f = flags_.emplace_back();
    f.kind = kind;
    f.name = name;
    f.valueName = valueName;
    f.help = help;
    return f;
}

const FlagTable::Flag* FlagTable::Find(const std::string& name) const {
    for (const Flag& f : flags_) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

std::string FlagTable::Apply(const Flag& flag, const std::string& value) const {
    switch (flag.kind) {
        // With unit 1000 and a 32-bit unsigned the cap is 4294967, since 4294968 * 1000 would pass
        // 4294967295 and wrap.
        case Flag::kNumber: {
            // hi * unit must fit too: a count of units beyond it is out of range.
            const unsigned hi = std::min(flag.hi, std::numeric_limits<unsigned>::max() / flag.unit);
            unsigned n = 0;
            if (!ParseUnsigned(value, flag.lo, hi, n)) {
                return "bad value for --" + flag.name + ": '" + value + "' (want " +
                       std::to_string(flag.lo) + "-" + std::to_string(flag.hi) + ")";
            }
            *flag.number = n * flag.unit;
            return "";
        }
        case Flag::kText:
            *flag.text = value;
            return "";
        case Flag::kSwitch:
            *flag.on = true;
            return "";
        case Flag::kCustom:
            return flag.read(value);
    }
    return "";
}

FlagTable::Outcome FlagTable::Parse(int argc, const char* const* argv, std::string& mistake) const {
    // First the form of every argument, so that --help anywhere wins over a bad value.
    std::vector<std::pair<const Flag*, std::string>> given;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        // A bare "--" has no name to look up, so it is refused like a positional argument.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            mistake = "unexpected argument: " + arg;
            return Outcome::kMistake;
        }
        std::string name = arg.substr(2), value;
        // The first '=' splits name from value, so "--name=a=b" gives "a=b". "--name=" gives an
        // empty value, which still counts as given and does not take the next argument.
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Flag* flag = Find(name);
        if (flag == nullptr) {
            mistake = "unknown flag: --" + name;
            return Outcome::kMistake;
        }
        if (flag->kind == Flag::kSwitch) {
            if (inlineValue) {
                mistake = "--" + name + " takes no value";
                return Outcome::kMistake;
            }
        } else if (!inlineValue) {
            if (i + 1 >= argc) {
                mistake = "--" + name + " needs a value";
                return Outcome::kMistake;
            }
            // The next argument is taken whatever it looks like, and the loop skips it: a "--help"
            // standing here is the flag's value and does not ask for help.
            value = argv[++i];
        }
        given.emplace_back(flag, value);
    }
    if (help)
        return Outcome::kHelp;
    // Values are written one by one and the first refused one ends the loop, leaving the earlier
    // ones written. The bound variables are complete only on kRun.
    for (const auto& [flag, value] : given) {
        if (std::string why = Apply(*flag, value); !why.empty()) {
            mistake = why;
            return Outcome::kMistake;
        }
    }
    return Outcome::kRun;
}

int FlagTable::Mistake(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\ntry %s --help\n", program_.c_str(), message.c_str(),
                 program_.c_str());
    return 2;
}

int FlagTable::Read(int argc, const char* const* argv) const {
    std::string mistake;
    switch (Parse(argc, argv, mistake)) {
        case Outcome::kRun:
            return -1;
        case Outcome::kHelp:
            std::fputs(Help().c_str(), stdout);
            return 0;
        case Outcome::kMistake:
            break;
    }
    return Mistake(mistake);
}

std::string FlagTable::FlagLines() const {
    std::string s;
    auto line = [&s](std::string left, const std::string& help) {
        // Pads the left column to 30, with at least two spaces before the help. A left part of 28
        // characters still fits; one of 29 grows to 31, so its help starts on the next line.
        left.resize(std::max(left.size() + 2, kHelpColumn), ' ');
        if (left.size() > kHelpColumn)
            left += "\n" + std::string(kHelpColumn, ' ');
        s += left + Wrapped(help) + "\n";
    };
    for (const Flag& f : flags_) {
        std::string left = "  --" + f.name;
        if (!f.valueName.empty())
            left += " " + f.valueName;
        std::string help = f.help;
        if (f.kind == Flag::kNumber) {
            // Into the help's own closing parenthesis, or one of its own.
            std::string range = std::to_string(f.lo) + "-" + std::to_string(f.hi) + ", default " +
                                std::to_string(f.byDefault) + ")";
            // "wait (seconds)" becomes "wait (seconds; 1-600, default 10)", while plain "wait"
            // becomes "wait (1-600, default 10)".
            if (!help.empty() && help.back() == ')') {
                help.back() = ';';
                help += " " + range;
            } else {
                help += " (" + range;
            }
        }
        line(left, help);
    }
    line("  --help", "print this text");
    return s;
}

std::string FlagTable::Help() const {
    std::string s = usage_ + "\n" + about_ + "\n\nflags:\n" + FlagLines();
    if (!epilogue_.empty())
        s += "\n" + epilogue_;
    return s;
}

bool FlagGiven(int argc, char** argv, const char* name) {
    const std::string flag = std::string("--") + name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The '=' belongs to the prefix compared, so that looking for "port" does not match
        // "--portable=1".
        if (arg == flag || arg.rfind(flag + "=", 0) == 0) {
            return true;
        }
    }
    return false;
}

FlagTable& AddConnectTimeoutFlag(FlagTable& flags, unsigned* milliseconds) {
    // The range is in seconds and the unit 1000 makes it milliseconds: 5 on the command line
    // stores 5000.
    return flags.Number("connect-timeout-s", "SECONDS", milliseconds, 1, 600,
                        "longest wait for each connection to a server (or the proxy) to open "
                        "before the next --host is tried",
                        1000);
}

}  // namespace vexo::app
