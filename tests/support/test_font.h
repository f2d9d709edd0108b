// The pinned test font: DejaVu Sans from Debian's fonts-dejavu-core (scripts/setup.sh
// installs it), loaded by path so that text pixels are the same on every machine.
#pragma once

#include <gtest/gtest.h>

#include "vexo/platform/font.h"

namespace vexo::testing {

inline constexpr const char* kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kTestFontBoldPath =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Pins every font the process creates from now on to the test font (bold and italic are
// synthesised from it). Call it first in a test or its fixture; a missing file fails the
// test with the package to install.
inline ::testing::AssertionResult PinTestFont(const char* path = kTestFontPath) {
    if (vexo::platform::PinFontFile(path)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "cannot open the test font " << path
                                         << " (install fonts-dejavu-core: scripts/setup.sh)";
}

// Returns font matching to fontconfig, for tests that check the matching itself.
inline void UnpinTestFont() {
    vexo::platform::PinFontFile(nullptr);
}

}  // namespace vexo::testing
