// The gallery's script reader on any bytes; what it accepts is replayed as input into
// one gallery on a headless window (the widget tree's event handling on any sequence of
// clicks, drags, keys and text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "widgets/gallery.h"
#include "widgets/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vexo::platform::CHeadlessWindow window(vexo::gallery::kWidth, vexo::gallery::kHeight);
    static vexo::gallery::Gallery gallery(&window);
    std::vector<vexo::gallery::ScriptStep> steps;
    std::string error;
    if (!vexo::gallery::ParseScript(std::string(reinterpret_cast<const char*>(data), size), steps,
                                    error)) {
        return 0;
    }
    size_t budget = 256;  // events per input: keeps each run short
    for (const auto& step : steps) {
        for (const auto& e : step.events) {
            if (budget-- == 0) {
                return 0;
            }
            gallery.Input(e);
        }
    }
    return 0;
}
