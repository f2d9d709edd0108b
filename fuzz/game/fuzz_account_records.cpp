// Fuzzes the account records a peer can send or answer with (password requests, the top
// list) and the naming rules on any clean text.
//
// Input: byte 0 picks what the rest is: 0 a password request, 1 a top-list answer, 2 a
// name (refused unless clean UTF-8, as the server does first), 3 a who answer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vexo/game/player_names.h"
#include "vexo/game/protocol_accounts.h"

using namespace vexo::game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
        case 0: {
            PasswordRequest r;
            if (DecodePasswordRequest(rest, n, r)) {
                // What decodes encodes back to the same bytes.
                SecretBytes again =
                    EncodePasswordRequest(r.type, r.playerId, r.password,
                                          r.type == kMsgPasswd ? &r.newPassword : nullptr);
                if (again.size() != n || std::memcmp(again.data(), rest, n) != 0)
                    __builtin_trap();
            }
            break;
        }
        case 1: {
            std::vector<EXT_RANK_RSP_T> entries;
            if (DecodeTop(rest, n, entries) && entries.size() > kMaxTopEntries)
                __builtin_trap();
            break;
        }
        case 3: {
            uint32_t total = 0;
            std::vector<EXT_WHO_ENTRY_T> players;
            if (DecodeWho(rest, n, total, players) && players.size() > kMaxWhoEntries)
                __builtin_trap();
            break;
        }
        default: {
            const std::string name(reinterpret_cast<const char*>(rest), n);
            if (!IsCleanUtf8(name.data(), name.size()))
                break;
            const char* why = NameRefusal(name);
            if (why == nullptr && (name.empty() || name.size() > 4 * kMaxNameChars))
                __builtin_trap();
            if (FoldName(FoldName(name)) != FoldName(name))
                __builtin_trap();
            break;
        }
    }
    return 0;
}
