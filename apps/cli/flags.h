// Command-line flags of the vexo programs: "--name value" or "--name=value", and "--help".
#pragma once

#include <string>
#include <vector>

namespace vexo::cli {

struct FlagSpec {
    const char* name;       // without the dashes
    const char* valueName;  // shown in the usage ("PORT"); null for a flag without value
    const char* help;
};

struct ParsedFlags {
    bool help = false;
    // (name, value) in order of appearance.
    std::vector<std::pair<std::string, std::string>> values;
};

// Parses argv against the specs. False with a message in `error` for an unknown flag, a
// missing value, a value given to a flag without one, or a positional argument.
bool ParseFlags(int argc, const char* const* argv, const std::vector<FlagSpec>& specs,
                ParsedFlags& out, std::string& error);

// "  --name VALUE  help" lines for a usage text.
std::string FlagUsage(const std::vector<FlagSpec>& specs);

}  // namespace vexo::cli
