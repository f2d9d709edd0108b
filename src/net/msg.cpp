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

CMsg::CMsg(unsigned type, unsigned length, const void* payload)
    : type(type),
      sender(nullptr),
      length(length),
      data(static_cast<unsigned char*>(const_cast<void*>(payload))) {
    std::memset(&header, 0, sizeof header);
    header.type = type;
    header.length = length;
}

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
    return static_cast<int>(g_sequence.fetch_add(1) + 1);
}

int CMsg::FrameSize(unsigned payloadLength) {
    const unsigned long long body = MSG_HDR_SIZE + static_cast<unsigned long long>(payloadLength);
    const unsigned long long chunks = (body + MSG_CHUNK_SIZE - 1) / MSG_CHUNK_SIZE;
    const unsigned long long total = chunks * MSG_CHUNK_SIZE + MSG_TOKEN_SIZE;
    return total > INT_MAX ? -1 : static_cast<int>(total);
}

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

int CMsg::ForwardMsg(winSocketEx* socket) {
    if (socket == nullptr) {
        return WSOCK_BADARG;
    }
    return SendFrame(socket);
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
    const int tokenAt = total - MSG_TOKEN_SIZE;
    std::memcpy(frame, &header, MSG_HDR_SIZE);
    if (header.length > 0) {
        std::memcpy(frame + MSG_HDR_SIZE, data, header.length);
    }
    std::memset(frame + MSG_HDR_SIZE + header.length, 0, tokenAt - MSG_HDR_SIZE - header.length);
    if (EndsEarly(frame, tokenAt)) {
        // The receiver would end the frame at that chunk and read what follows as a
        // header of the payload's choosing: nothing goes out.
        VEXO_FREE(frame);
        return WSOCK_BADARG;
    }
    std::memcpy(frame + tokenAt, MSG_TOKEN, MSG_TOKEN_SIZE);
    const int rc = socket->Send(reinterpret_cast<const char*>(frame), total);
    VEXO_FREE(frame);
    return rc;
}

int CMsgAssembler::PutChunk(const unsigned char* chunk) {
    if (msg_ == nullptr) {
        MSG_HDR hdr;
        std::memcpy(&hdr, chunk, sizeof hdr);
        if (hdr.length > maxPayload || hdr.length > INT_MAX) {
            return kTooLarge;
        }
        void* payload = nullptr;
        if (hdr.length > 0) {
            payload = VEXO_MALLOC(static_cast<int>(hdr.length));
            if (payload == nullptr) {
                return kNoMemory;
            }
        }
        msg_ = CMsg::RestoreMsg(&hdr, payload);
        if (msg_ == nullptr) {
            VEXO_FREE(payload);
            return kNoMemory;
        }
        copied_ = std::min<unsigned>(MSG_FIRST_CHUNK_PAYLOAD, hdr.length);
        if (copied_ > 0) {
            std::memcpy(msg_->data, chunk + MSG_HDR_SIZE, copied_);
        }
        return kNeedMore;
    }
    if (std::memcmp(chunk, MSG_TOKEN, MSG_TOKEN_SIZE) == 0) {
        // A terminator that comes before the payload is whole leaves zeros, never stale
        // heap bytes, in the rest of the buffer.
        if (copied_ < msg_->length) {
            std::memset(msg_->data + copied_, 0, msg_->length - copied_);
        }
        // A message not taken yet is discarded rather than leaked.
        if (complete_ != nullptr) {
            VEXO_FREE(complete_->data);
            delete complete_;
        }
        complete_ = msg_;
        msg_ = nullptr;
        copied_ = 0;
        return kComplete;
    }
    if (copied_ < msg_->length) {
        const unsigned n = std::min<unsigned>(MSG_CHUNK_SIZE, msg_->length - copied_);
        std::memcpy(msg_->data + copied_, chunk, n);
        copied_ += n;
    }
    return kNeedMore;
}

CMsg* CMsgAssembler::TakeMessage() {
    CMsg* msg = complete_;
    complete_ = nullptr;
    return msg;
}

void CMsgAssembler::Reset() {
    for (CMsg** slot : {&msg_, &complete_}) {
        if (*slot != nullptr) {
            VEXO_FREE((*slot)->data);
            delete *slot;
            *slot = nullptr;
        }
    }
    copied_ = 0;
}
