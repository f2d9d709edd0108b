// Feeds arbitrary bytes to the decoder of GIF streams, then draws what it accepted.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vexo::fuzz::FuzzDecoder(vexo::DecodeGif, data, size);
}
