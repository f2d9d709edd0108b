// Protocol frames: building a message's frame (56-byte chunks and the terminator) and
// rebuilding messages from the chunks a reader receives.
#include "vexo/net/msg.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "vexo/core/memory.h"
#include "vexo/net/winsocket.h"

const unsigned char MSG_TOKEN[MSG_TOKEN_SIZE] = {
    0x55, 0x55, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0x55, 0x55, 0xAB, 0xCD, 0xEF, 0xAB,
    0xCD, 0xEF, 0x55, 0x55, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0x55, 0x55, 0xAB, 0xCD,
    0xEF, 0xAB, 0xCD, 0xEF, 0x55, 0x55, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0x55, 0x55,
    0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xFF, 0x55, 0x55,
};

namespace {
// Shared by every socket and thread of the process.
std::atomic<unsigned> g_sequence{0};
}  // namespace

CMsg::CMsg() : type(0), sender(nullptr), length(0), data(nullptr) {
    std::memset(&header, 0, sizeof header);
}

// The payload is not copied: the caller's buffer must stay valid until the last frame has been
// built from it.
CMsg::CMsg(unsigned type, unsigned length, const void* payload)
    : type(type),
      sender(nullptr),
      length(length),
      data(static_cast<unsigned char*>(const_cast<void*>(payload))) {
    std::memset(&header, 0, sizeof header);
    header.type = type;
    header.length = length;
}

// Takes over the payload pointer as it is. On null (out of memory) the payload is still the
// caller's to free.
CMsg* CMsg::RestoreMsg(const MSG_HDR* hdr, void* payload) {
    CMsg* msg = new (std::nothrow) CMsg();
    if (msg == nullptr) {
        return nullptr;
    }
    std::memcpy(&msg->header, hdr, sizeof msg->header);
    msg->type = hdr->type;
    msg->length = hdr->length;
    msg->data = static_cast<unsigned char*>(payload);
    return msg;
}

int CMsg::GetMessageData(unsigned char*& out) const {
    out = data;
    return static_cast<int>(length);
}

int CMsg::GetSequenceNo() {
    // fetch_add returns the value before the addition, so the first number handed out is 1.
    return static_cast<int>(g_sequence.fetch_add(1) + 1);
}

int CMsg::FrameSize(unsigned payloadLength) {
    // Computed in 64 bits, so a length near the top of unsigned cannot wrap to a small frame. The
    // division rounds up: a body of 56 bytes takes one chunk, and 57 takes (57 + 55) / 56 = 2, or
    // 112 bytes before the token.
    const unsigned long long body = MSG_HDR_SIZE + static_cast<unsigned long long>(payloadLength);
    const unsigned long long chunks = (body + MSG_CHUNK_SIZE - 1) / MSG_CHUNK_SIZE;
    const unsigned long long total = chunks * MSG_CHUNK_SIZE + MSG_TOKEN_SIZE;
    return total > INT_MAX ? -1 : static_cast<int>(total);
}

// Steps through the same chunk boundaries at which PutChunk compares. A copy of the token that
// straddles two chunks does no harm and is not reported.
bool CMsg::EndsEarly(const unsigned char* frame, int bodyBytes) {
    // The first chunk is always read as a header, never as the terminator.
    for (int at = MSG_CHUNK_SIZE; at + MSG_CHUNK_SIZE <= bodyBytes; at += MSG_CHUNK_SIZE) {
        if (std::memcmp(frame + at, MSG_TOKEN, MSG_TOKEN_SIZE) == 0) {
            return true;
        }
    }
    return false;
}

int CMsg::Send(winSocketEx* socket) {
    if (socket == nullptr) {
        return WSOCK_BADARG;
    }
    header.sequence = static_cast<uint32_t>(GetSequenceNo());
    std::memset(header.sender, 0, sizeof header.sender);
    std::memcpy(header.sender, socket->localEndpoint, MSG_SENDER_SIZE);
    return SendFrame(socket);
}

// Keeps the sequence number and sender already in the header, so a relayed message still names its
// origin.
int CMsg::ForwardMsg(winSocketEx* socket) {
    if (socket == nullptr) {
        return WSOCK_BADARG;
    }
    return SendFrame(socket);
}

// The caller provides FrameSize(header.length) bytes at out; the room is not checked here. After
// an error out may be partly written.
int CMsg::WriteFrame(winSocketEx* socket, unsigned char* out) {
    if (socket == nullptr || out == nullptr) {
        return WSOCK_BADARG;
    }
    const int total = FrameSize(header.length);
    if (total < 0) {
        return WSOCK_BADARG;
    }
    header.sequence = static_cast<uint32_t>(GetSequenceNo());
    std::memset(header.sender, 0, sizeof header.sender);
    std::memcpy(header.sender, socket->localEndpoint, MSG_SENDER_SIZE);
    return BuildFrame(out, total);
}

// total must be FrameSize(header.length): the fill and the token's place are derived from it.
int CMsg::BuildFrame(unsigned char* frame, int total) const {
    if (header.length > 0 && data == nullptr) {
        return WSOCK_BADARG;
    }
    const int tokenAt = total - MSG_TOKEN_SIZE;
    std::memcpy(frame, &header, MSG_HDR_SIZE);
    if (header.length > 0) {
        std::memcpy(frame + MSG_HDR_SIZE, data, header.length);
    }
    // Keeps old buffer contents off the wire, and has to come before EndsEarly, which also
    // compares the last, partly filled chunk.
    std::memset(frame + MSG_HDR_SIZE + header.length, 0, tokenAt - MSG_HDR_SIZE - header.length);
    if (EndsEarly(frame, tokenAt)) {
        // The receiver would end the frame at that chunk and read what follows as a
        // header of the payload's choosing: nothing goes out.
        return WSOCK_BADARG;
    }
    std::memcpy(frame + tokenAt, MSG_TOKEN, MSG_TOKEN_SIZE);
    return total;
}

int CMsg::SendFrame(winSocketEx* socket) {
    const int total = FrameSize(header.length);
    if (total < 0 || (header.length > 0 && data == nullptr)) {
        return WSOCK_BADARG;
    }
    auto* frame = static_cast<unsigned char*>(VEXO_MALLOC(total));
    if (frame == nullptr) {
        return WSOCK_FAILED;
    }
    // Size and data were checked above, so what can still fail here is a payload chunk that equals
    // the token.
    if (BuildFrame(frame, total) < 0) {
        VEXO_FREE(frame);
        return WSOCK_BADARG;
    }
    const int rc = socket->Send(reinterpret_cast<const char*>(frame), total);
    VEXO_FREE(frame);
    return rc;
}

namespace {
// First buffer of a payload: what the first chunks bring, not what the header says.
constexpr unsigned kFirstPayloadBuffer = 1024;
}  // namespace

// Needs a current message and a need within its length. Capacity doubles until it passes half the
// length, then jumps to the full length, which also keeps the doubling from overflowing: for 5000
// bytes it goes 1024, 2048, 4096, 5000. On failure the old buffer is untouched.
bool CMsgAssembler::Reserve(unsigned need) {
    if (need <= capacity_) {
        return true;
    }
    unsigned grown = std::max(need, capacity_ > msg_->length / 2 ? msg_->length : capacity_ * 2);
    grown = std::min(std::max(grown, kFirstPayloadBuffer), msg_->length);
    auto* bigger = static_cast<unsigned char*>(VEXO_MALLOC(static_cast<int>(grown)));
    if (bigger == nullptr) {
        return false;
    }
    if (copied_ > 0) {
        std::memcpy(bigger, msg_->data, copied_);
    }
    VEXO_FREE(msg_->data);
    msg_->data = bigger;
    capacity_ = grown;
    return true;
}

int CMsgAssembler::PutChunk(const unsigned char* chunk) {
    if (msg_ == nullptr) {
        MSG_HDR hdr;
        std::memcpy(&hdr, chunk, sizeof hdr);
        // Checked before anything is allocated. No message is under way after this, so the next
        // chunk would be read as a header: the caller has to give up the stream, as Feed does.
        if (hdr.length > maxPayload || hdr.length > INT_MAX) {
            return kTooLarge;
        }
        msg_ = CMsg::RestoreMsg(&hdr, nullptr);
        if (msg_ == nullptr) {
            return kNoMemory;
        }
        capacity_ = 0;
        copied_ = 0;
        // The part of the payload that shares the header's chunk. With length 0 no buffer is made,
        // and the message still waits for its token.
        const unsigned first = std::min<unsigned>(MSG_FIRST_CHUNK_PAYLOAD, hdr.length);
        if (hdr.length > 0 && !Reserve(first)) {
            DropCurrent();
            return kNoMemory;
        }
        if (first > 0) {
            std::memcpy(msg_->data, chunk + MSG_HDR_SIZE, first);
        }
        copied_ = first;
        return kNeedMore;
    }
    if (std::memcmp(chunk, MSG_TOKEN, MSG_TOKEN_SIZE) == 0) {
        return Finish();
    }
    // n cuts the zero fill off the last payload chunk. Whole chunks beyond the announced length
    // are dropped until the token comes.
    if (copied_ < msg_->length) {
        const unsigned n = std::min<unsigned>(MSG_CHUNK_SIZE, msg_->length - copied_);
        if (!Reserve(copied_ + n)) {
            DropCurrent();
            return kNoMemory;
        }
        std::memcpy(msg_->data + copied_, chunk, n);
        copied_ += n;
    }
    return kNeedMore;
}

int CMsgAssembler::Finish() {
    // The token came before the announced length was reached. With 300 announced and 250 copied,
    // the missing 50 are zeroed if MSG_EARLY_END_FILL allows that many; otherwise the message is
    // cut to 250.
    if (copied_ < msg_->length) {
        if (msg_->length - copied_ <= MSG_EARLY_END_FILL) {
            // A small shortfall reads as zeros, never as stale heap bytes.
            if (!Reserve(msg_->length)) {
                DropCurrent();
                return kNoMemory;
            }
            std::memset(msg_->data + copied_, 0, msg_->length - copied_);
        } else {
            // Both lengths change together, because forwarding builds its frame from header.length
            // while readers get length.
            msg_->length = msg_->header.length = copied_;
        }
    }
    // A message not taken yet is discarded rather than leaked.
    if (complete_ != nullptr) {
        VEXO_FREE(complete_->data);
        delete complete_;
    }
    complete_ = msg_;
    msg_ = nullptr;
    copied_ = capacity_ = 0;
    return kComplete;
}

// Ownership passes to the caller, and a second call returns null until another message completes.
CMsg* CMsgAssembler::TakeMessage() {
    CMsg* msg = complete_;
    complete_ = nullptr;
    return msg;
}

// Drops the message being assembled, but not a complete one still waiting to be taken.
void CMsgAssembler::DropCurrent() {
    if (msg_ != nullptr) {
        VEXO_FREE(msg_->data);
        delete msg_;
        msg_ = nullptr;
    }
    copied_ = capacity_ = 0;
}

void CMsgAssembler::Reset() {
    for (CMsg** slot : {&msg_, &complete_}) {
        if (*slot != nullptr) {
            VEXO_FREE((*slot)->data);
            delete *slot;
            *slot = nullptr;
        }
    }
    copied_ = capacity_ = 0;
}
