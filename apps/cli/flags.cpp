/*
 * Reads a command line into name and value pairs checked against a list of flag specs, and formats
 * the same list as usage text. ParseFlags stops at the first bad argument with a message in error,
 * leaving in out what it had read so far.
 */
#include "cli/flags.h"

#include <algorithm>

namespace vexo::cli {

bool ParseFlags(int argc, const char* const* argv, const std::vector<FlagSpec>& specs,
                ParsedFlags& out, std::string& error) {
    out = ParsedFlags{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            error = "unexpected argument: " + arg;
            return false;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool inlineValue = false;
        size_t eq = name.find('=');
        // Splits at the first equals sign, so --title=a=b gives the value a=b.
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        const FlagSpec* flag = nullptr;
        for (const FlagSpec& s : specs) {
            if (name == s.name)
                flag = &s;
        }
        if (flag == nullptr) {
            error = "unknown flag: --" + name;
            return false;
        }
        // A null valueName marks a switch, which is stored with an empty value.
        if (flag->valueName == nullptr) {
            if (inlineValue) {
                error = "--" + name + " takes no value";
                return false;
            }
        } else if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "--" + name + " needs a value";
                return false;
            }
            // Takes the next argument as it stands, even one starting with dashes, and steps past
            // it.
            value = argv[++i];
        }
        out.values.emplace_back(name, value);
    }
    return true;
}

std::string FlagUsage(const std::vector<FlagSpec>& specs) {
    std::string s;
    for (const FlagSpec& f : specs) {
        std::string left = std::string("  --") + f.name;
        if (f.valueName != nullptr)
            left += std::string(" ") + f.valueName;
        // Pads to 30 characters, but keeps at least two spaces before the help text when a flag is
        // longer.
        left.resize(std::max<size_t>(left.size() + 2, 30), ' ');
        s += left + f.help + "\n";
    }
    s += "  --help                      print this text\n";
    return s;
}

}  // namespace vexo::cli
