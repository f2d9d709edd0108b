// Reading a received message's payload as a protocol record.
#pragma once

#include "vexo/game/protocol.h"
#include "vexo/net/msg.h"

namespace vexo::game {

// Decodes the message's payload as a T; false for a payload shorter than the record.
template <class T>
bool Payload(CMsg* msg, T& out) {
    unsigned char* data = nullptr;
    int length = msg->GetMessageData(data);
    return length >= 0 && Decode(data, size_t(length), out);
}

}  // namespace vexo::game
