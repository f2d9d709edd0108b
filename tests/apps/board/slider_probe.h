// Where the review's slider puts each step of a record, for scripts that click and drag it,
// and the font vexo-board lays its rows out with (the pinned test font).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "board/board_screen.h"
#include "board/move_slider.h"
#include "common/sgf_reader.h"
#include "common/sgf_review.h"
#include "support/test_font.h"
#include "vexo/platform/font.h"

namespace vexo::testing {

// The steps of the record at path (its start and each move); 0 (a failure) when it is none.
inline size_t StepsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    vexo::app::SgfGame game;
    std::string error;
    vexo::app::SgfReview review;
    if (!vexo::app::ParseSgf(text, game, error) || !review.Load(game)) {
        ADD_FAILURE() << path << ": " << error;
        return 0;
    }
    return review.StepCount();
}

// The text font of a w x h window of vexo-board run with the test font (as --font gives it).
inline vexo::platform::Font ScreenFont(int w, int h) {
    EXPECT_TRUE(PinTestFont());
    vexo::platform::LogFont lf;
    lf.height = -vexo::board::ScreenLayout::For(w, h).text;
    return vexo::platform::Font::Create(lf);
}

// The slider of a w x h window reviewing `steps` steps (withClose: opened from a list).
class SliderProbe {
  public:
    SliderProbe(int w, int h, size_t steps, bool withClose) : steps_(steps) {
        const vexo::platform::Font font = ScreenFont(w, h);
        const auto bar = vexo::board::ReviewBarLayout::For(vexo::board::ScreenLayout::For(w, h),
                                                           &font, withClose);
        slider_.SetRect(bar.slider.x, bar.slider.y, bar.slider.w, bar.slider.h);
        slider_.SetRange(steps - 1, 0);
        y_ = bar.slider.y + bar.slider.h / 2;
    }
    // "X Y" of step's stop, dx pixels to the right.
    std::string At(size_t step, int dx = 0) const {
        return std::to_string(slider_.StopX(step) + dx) + " " + std::to_string(y_);
    }
    size_t Last() const { return steps_ - 1; }

  private:
    vexo::board::MoveSlider slider_;
    size_t steps_;
    int y_ = 0;
};

}  // namespace vexo::testing
