// Framed messages. On the wire a message is its 36-byte header, its payload, zero fill
// up to a multiple of 56 bytes and the 56-byte terminator block. Integers are
// little-endian. The receiving side reads the stream in 56-byte chunks (CMsgAssembler).
#pragma once

#include <bit>
#include <cstdint>

#include "vexo/core/export.h"

class winSocketEx;

static_assert(std::endian::native == std::endian::little,
              "the header is laid out in host order, which must be little-endian");

constexpr int MSG_HDR_SIZE = 36;
constexpr int MSG_CHUNK_SIZE = 56;
constexpr int MSG_TOKEN_SIZE = 56;
// Bytes of the sender text copied into a header.
constexpr int MSG_SENDER_SIZE = 21;
// Payload bytes that fit in the first chunk beside the header.
constexpr int MSG_FIRST_CHUNK_PAYLOAD = MSG_CHUNK_SIZE - MSG_HDR_SIZE;
// Default limit on the payload a receiver accepts (far above any message of the game).
constexpr unsigned MSG_DEFAULT_MAX_PAYLOAD = 1u << 20;
// A terminator that comes before the announced payload is whole: a shortfall up to this
// many bytes is delivered as zeros (the announced length stands); a larger one delivers
// only the bytes that came, so that a short frame cannot make the receiver fill memory.
constexpr unsigned MSG_EARLY_END_FILL = 4096;

// Wire header, 36 bytes.
struct MSG_HDR {
    char sender[MSG_SENDER_SIZE];  // first 21 bytes of the sender's "%s:%d" endpoint text
    uint8_t reserved[3];           // sent as 0
    uint32_t type;
    uint32_t length;    // payload bytes
    uint32_t sequence;  // process-wide send counter; receivers do not use it
};
static_assert(sizeof(MSG_HDR) == MSG_HDR_SIZE);

// The terminator block: 55 55 AB CD EF AB CD EF six times, then 01 23 45 67 89 FF 55 55.
VEXO_API extern const unsigned char MSG_TOKEN[MSG_TOKEN_SIZE];

// One message. A message built for sending points at its caller's bytes; a received one
// points at a payload block from VEXO_MALLOC that whoever deletes the message releases
// with VEXO_FREE. The message itself never releases its payload.
class VEXO_API CMsg {
  public:
    CMsg();
    // Type and length go into the members and the header; data is not copied (and not
    // written through) and must live while the message is sent.
    CMsg(unsigned type, unsigned length, const void* data);
    ~CMsg() = default;

    // A heap message from a received header (36 bytes copied) pointing at data. The
    // caller sets the sender. Null when it cannot be allocated.
    static CMsg* RestoreMsg(const MSG_HDR* header, void* data);

    unsigned GetMessageType() const { return type; }
    winSocketEx* GetMessageSender() const { return sender; }
    void SetMessageSender(winSocketEx* socket) { sender = socket; }
    // Sets data to the payload and returns its length.
    int GetMessageData(unsigned char*& data) const;

    // Sends the message as a new frame on socket: stamps the next sequence number and
    // the socket's endpoint text, then sends the whole frame. WSOCK_SUCCESS, or the
    // failure (details in the socket's last error); WSOCK_BADARG for a null socket, a
    // frame that cannot be built, or a payload with a chunk on a 56-byte boundary of the
    // frame equal to the terminator (a receiver would end the frame there and read the
    // rest as a new header): then nothing at all is sent.
    int Send(winSocketEx* socket);
    // Sends the frame with the header as it stands (relaying a received message).
    int ForwardMsg(winSocketEx* socket);
    // Stamps the message as Send does for socket and writes its whole frame into out,
    // which holds FrameSize(length) bytes: that size, or WSOCK_BADARG where Send would
    // refuse (nothing sent then, out undefined).
    int WriteFrame(winSocketEx* socket, unsigned char* out);

    static const unsigned char* GetToken() { return MSG_TOKEN; }
    // Increments the process-wide counter (atomic; starts at 0) and returns the new value.
    static int GetSequenceNo();
    // Bytes of the frame for a payload of `length`: 56 * ceil((36 + length) / 56) + 56;
    // -1 when that exceeds INT_MAX.
    static int FrameSize(unsigned length);
    // True when a chunk after the first of the first `bodyBytes` bytes of a frame (a
    // multiple of 56: header, payload and fill) equals the terminator.
    static bool EndsEarly(const unsigned char* frame, int bodyBytes);

    unsigned type;
    MSG_HDR header;
    winSocketEx* sender;  // received messages only; not owned
    unsigned length;
    unsigned char* data;

  private:
    int SendFrame(winSocketEx* socket);
    // Lays the frame (total bytes) out into out: total, or WSOCK_BADARG.
    int BuildFrame(unsigned char* out, int total) const;
};

// Rebuilds messages from 56-byte chunks. Not locked: one reader thread owns one.
class VEXO_API CMsgAssembler {
  public:
    enum Result : int {
        kNeedMore = 0,   // the chunk was taken; the message is not complete yet
        kComplete = 1,   // a message is complete: TakeMessage
        kTooLarge = -1,  // the header announced more than maxPayload; nothing allocated
        kNoMemory = -2,  // the payload or the message could not be allocated
    };

    explicit CMsgAssembler(unsigned maxPayload = MSG_DEFAULT_MAX_PAYLOAD)
        : maxPayload(maxPayload) {}
    ~CMsgAssembler() { Reset(); }
    CMsgAssembler(const CMsgAssembler&) = delete;
    CMsgAssembler& operator=(const CMsgAssembler&) = delete;

    // Takes one chunk of MSG_CHUNK_SIZE bytes. The first chunk of a message is its header
    // (never the terminator); later chunks carry payload until the terminator ends it;
    // chunks past the payload are skipped. After a refusal nothing is begun. The payload
    // buffer grows with the bytes that arrive (at most twice what came, never the
    // announced length on its own word); see MSG_EARLY_END_FILL for a frame ended early.
    int PutChunk(const unsigned char* chunk);
    // The completed message (sender unset), or null. The caller owns it and its payload.
    CMsg* TakeMessage();
    // Discards a message begun, with its payload.
    void Reset();
    bool InProgress() const { return msg_ != nullptr; }

    unsigned maxPayload;  // larger announced payloads are refused

  private:
    // Makes room for `need` payload bytes in msg_ (need <= its length); false out of memory.
    bool Reserve(unsigned need);
    // The terminator came: completes msg_.
    int Finish();
    // Discards msg_ (the message being rebuilt) only.
    void DropCurrent();

    CMsg* msg_ = nullptr;       // message being rebuilt
    unsigned copied_ = 0;       // payload bytes copied into msg_
    unsigned capacity_ = 0;     // bytes of msg_'s buffer
    CMsg* complete_ = nullptr;  // finished message not yet taken
};
