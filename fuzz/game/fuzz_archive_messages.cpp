// Fuzzes the archive's messages on both sides: the client's decoders of history and fetch
// replies (a well-formed reply encodes to bytes that decode to the same, and a session takes
// it without harm), and the server's handlers of history and fetch requests from a
// player who speaks the archive, with an archive that answers at once.
//
// Input: [selector] [bytes...]: selector % 4 picks history reply, fetch reply, history
// request or fetch request; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/game_session.h"
#include "server_harness.h"
#include "vexo/game/game_archive.h"

using namespace fuzzgame;

namespace {

// Answers every question at once with an empty history or a missing game.
class EchoArchive : public ArchiveSink {
  public:
    bool Store(ArchivedGame&&) override { return true; }
    bool Ask(const ArchiveQuestion& q, ARCHIVE_ANSWER answer, void* context) override {
        if (q.type == kMsgHistory && (q.history.count == 0 || q.history.count > kMaxHistoryEntries))
            std::abort();  // the server lets no bad count through
        answer(context, q.playerId, q.type + 1,
               q.type == kMsgHistory ? EncodeHistory({}, /*more=*/false)
                                     : EncodeFetched(q.fetch.archiveId, /*found=*/false, {}));
        return true;
    }
    void Forget(void*) override {}
};

void Replies(unsigned type, const uint8_t* data, size_t size) {
    if (type == kMsgHistoryRsp) {
        std::vector<EXT_HISTORY_ENTRY_T> entries;
        bool more = false;
        // What decodes encodes to bytes that decode to the same (names lose what stood
        // behind their terminator on the way).
        if (DecodeHistory(data, size, entries, more)) {
            const std::vector<uint8_t> once = EncodeHistory(entries, more);
            std::vector<EXT_HISTORY_ENTRY_T> again;
            bool moreAgain = false;
            if (!DecodeHistory(once.data(), once.size(), again, moreAgain) ||
                EncodeHistory(again, moreAgain) != once || once.size() != size) {
                std::abort();
            }
        }
    } else {
        uint32_t id = 0;
        bool found = false;
        std::string sgf;
        if (DecodeFetched(data, size, id, found, sgf) &&
            EncodeFetched(id, found, sgf) != std::vector<uint8_t>(data, data + size)) {
            std::abort();
        }
    }
    vexo::app::GameSession session;
    session.EnableExtensions(true);
    session.Connected();
    session.Hello("fuzz");
    vexo::app::ServerMessage m;
    m.type = type;
    m.data.assign(data, data + size);
    session.Receive(m);
    session.TakeNotes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned selector = data[0] % 4;
    ++data;
    --size;
    if (selector < 2) {
        Replies(selector == 0 ? kMsgHistoryRsp : kMsgFetchGameRsp, data, size);
        return 0;
    }
    EchoArchive archive;
    CWeiQiServer server;
    server.init();
    server.SetArchive(&archive);
    Conn* conns = Connections();
    Hello(server, conns[0]);
    DeliverRecord(server, conns[0], kMsgExtHello,
                  EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtAll | kExtArchive});
    Deliver(server, conns[0], selector == 2 ? kMsgHistory : kMsgFetchGame, data, unsigned(size));
    server.OnTick();  // sends the answers
    Drain(conns[0]);
    CheckInvariants(server);
    server.HandleClientDown(&conns[0].server);
    return 0;
}
