// Out of memory in a decoder: false with *out left empty, the same answer as for a
// refused picture (docs/conventions.md, "Out of memory").
#pragma once

#include "core/alloc_boundary.h"
#include "vexo/bitmap/picture.h"

namespace vexo::decode {

template <class F>
bool Guarded(DecodedImage* out, F&& decode) {
    if (core::OnBadAlloc(false, decode)) {
        return true;
    }
    if (out) {
        *out = DecodedImage{};
    }
    return false;
}

}  // namespace vexo::decode
