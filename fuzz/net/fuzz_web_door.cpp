// Feeds arbitrary bytes to the web door as a peer would: first as the request head (cut
// into reads where the input says), then, after a valid upgrade, as WebSocket frames.
// Checks what the filter promises: an HTTP answer is a status line; nothing plain comes
// out before the upgrade; after it, plain bytes are whole frames of 56-byte chunks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vexo/net/web_door.h"

using namespace vexo::net;

namespace {

WebDoor& Door() {
    static WebDoor door;
    static bool opened = door.Open(WebDoorOptions{});
    (void)opened;
    return door;
}

const char kUpgrade[] =
    "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) {
        return 0;
    }
    auto filter = Door().Make();
    const bool upgrade = data[0] & 1;
    std::string plain, toPeer;
    if (upgrade) {
        const std::string u = kUpgrade;
        if (filter->FromPeer(reinterpret_cast<const uint8_t*>(u.data()), u.size(), plain, toPeer) !=
                FilterResult::kOk ||
            !filter->Ready()) {
            std::abort();
        }
        toPeer.clear();
    }
    // The rest in reads of the sizes the input's bytes say.
    size_t at = 1;
    while (at < size) {
        const size_t piece = std::min(size - at, size_t(data[at] % 64) + 1);
        const FilterResult r = filter->FromPeer(data + at, piece, plain, toPeer);
        if (!filter->Ready() && !plain.empty()) {
            std::abort();  // nothing reaches the server before the upgrade
        }
        if (!upgrade && r == FilterResult::kClose && toPeer.compare(0, 9, "HTTP/1.1 ") != 0) {
            std::abort();  // every HTTP answer is a status line
        }
        if (r != FilterResult::kOk) {
            break;
        }
        at += piece;
    }
    if (plain.size() % 56 != 0) {
        std::abort();  // only whole frames pass
    }
    return 0;
}
