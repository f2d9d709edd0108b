// Feeds arbitrary byte streams to the chunk reassembly and checks it against a plain
// decoder of the same frame format. The first byte picks the payload limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vexo/core/memory.h"
#include "vexo/net/msg.h"

namespace {

// Decodes one stream twice, with Reference over the whole buffer and with CMsgAssembler chunk by
// chunk, and aborts when the two differ. Both get the same limit and must agree on whether a
// message was refused, and on the number, types and payloads of the messages completed before
// that. Out holds one finished message for that comparison.
struct Out {
    uint32_t type;
    std::vector<unsigned char> payload;
};

// The reference: whole-stream decoding with vectors.
std::vector<Out> Reference(const unsigned char* p, size_t n, unsigned limit, bool& refused) {
    std::vector<Out> out;
    refused = false;
    size_t at = 0;
    while (at + MSG_CHUNK_SIZE <= n) {
        MSG_HDR hdr;
        std::memcpy(&hdr, p + at, sizeof hdr);
        if (hdr.length > limit || hdr.length > 0x7FFFFFFFu) {
            refused = true;
            return out;
        }
        Out m{hdr.type, std::vector<unsigned char>(hdr.length, 0)};
        size_t copied = hdr.length < 20 ? hdr.length : 20;
        if (copied > 0) {
            std::memcpy(m.payload.data(), p + at + MSG_HDR_SIZE, copied);
        }
        at += MSG_CHUNK_SIZE;
        bool done = false;
        while (!done && at + MSG_CHUNK_SIZE <= n) {
            const unsigned char* c = p + at;
            at += MSG_CHUNK_SIZE;
            if (std::memcmp(c, MSG_TOKEN, MSG_TOKEN_SIZE) == 0) {
                done = true;
            } else if (copied < hdr.length) {
                const size_t k = hdr.length - copied < 56 ? hdr.length - copied : 56;
                std::memcpy(m.payload.data() + copied, c, k);
                copied += k;
            }
        }
        if (!done) {
            return out;
        }
        // Ended early: a small shortfall stays as zeros, a larger one keeps only what came.
        if (hdr.length - copied > MSG_EARLY_END_FILL) {
            m.payload.resize(copied);
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // A first byte of 25 gives 25 % 21 = 4, a limit of 16 bytes.
    const unsigned limit = 1u << (data[0] % 21);  // 1 byte to 1 MiB
    const unsigned char* stream = data + 1;
    const size_t n = size - 1;
    bool refused = false;
    const std::vector<Out> want = Reference(stream, n, limit, refused);

    CMsgAssembler assembler(limit);
    std::vector<Out> got;
    bool gotRefused = false;
    // A trailing partial chunk is left out, as in Reference.
    for (size_t at = 0; at + MSG_CHUNK_SIZE <= n; at += MSG_CHUNK_SIZE) {
        const int r = assembler.PutChunk(stream + at);
        if (r == CMsgAssembler::kComplete) {
            CMsg* m = assembler.TakeMessage();
            if (m == nullptr) {
                std::abort();
            }
            got.push_back(
                {m->GetMessageType(), std::vector<unsigned char>(m->data, m->data + m->length)});
            VEXO_FREE(m->data);
            delete m;
        } else if (r == CMsgAssembler::kTooLarge) {
            gotRefused = true;
            break;
        } else if (r != CMsgAssembler::kNeedMore) {
            std::abort();  // no allocation fails at these sizes
        }
    }
    if (gotRefused != refused || got.size() != want.size()) {
        std::abort();
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].type != want[i].type || got[i].payload != want[i].payload) {
            std::abort();
        }
    }
    return 0;  // the assembler's destructor releases a message begun
}
