// Bounds-checked little-endian reads from untrusted bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo::decode {

struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    // Testing off first keeps size - off from wrapping; an off + n sum could overflow.
    bool Has(size_t off, size_t n) const { return off <= size && n <= size - off; }
    // Reads past the end give 0, so a caller that must tell a missing field from a zero one calls
    // Has first.
    uint16_t U16(size_t off) const {
        return Has(off, 2) ? uint16_t(data[off] | (data[off + 1] << 8)) : 0;
    }
    uint32_t U32(size_t off) const {
        return Has(off, 4) ? uint32_t(data[off]) | (uint32_t(data[off + 1]) << 8) |
                                 (uint32_t(data[off + 2]) << 16) | (uint32_t(data[off + 3]) << 24)
                           : 0;
    }
    int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
    // An offset past the end gives an empty view.
    Bytes Sub(size_t off) const {
        return off <= size ? Bytes{data + off, size - off} : Bytes{data + size, 0};
    }
};

}  // namespace vexo::decode
