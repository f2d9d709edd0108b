// vexo-board's sounds: the synthesis (lengths, headroom, quiet ends, the same samples every
// time) and the player on SDL's dummy audio driver and with no driver at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "board/sound.h"

using vexo::board::kSoundPeak;
using vexo::board::Sound;
using vexo::board::SoundPlayer;
using vexo::board::SynthesizeSound;

TEST(BoardSound, SynthesisLengthsHeadroomAndQuietEnds) {
    const struct {
        Sound sound;
        double minS, maxS;
    } cases[] = {
        {Sound::kStone, 0.05, 0.15}, {Sound::kCapture, 0.15, 0.4}, {Sound::kTick, 0.02, 0.06},
        {Sound::kStart, 0.5, 1.5},   {Sound::kEnd, 0.5, 1.5},
    };
    for (int rate : {22050, 44100, 48000}) {
        for (const auto& c : cases) {
            const std::vector<int16_t> s = SynthesizeSound(c.sound, rate);
            const double seconds = double(s.size()) / rate;
            EXPECT_GE(seconds, c.minS) << int(c.sound) << " at " << rate;
            EXPECT_LE(seconds, c.maxS) << int(c.sound) << " at " << rate;
            int peak = 0;
            for (int16_t v : s)
                peak = std::max(peak, std::abs(int(v)));
            // Loud enough to hear, never at full scale (no clipping).
            EXPECT_EQ(peak, kSoundPeak) << int(c.sound);
            EXPECT_LT(kSoundPeak, 32767 * 9 / 10);
            // Starts and ends at silence: no click from the speaker.
            EXPECT_EQ(s.front(), 0);
            EXPECT_LE(std::abs(int(s.back())), kSoundPeak / 50) << int(c.sound);
            EXPECT_EQ(s, SynthesizeSound(c.sound, rate)) << "the same every time";
        }
    }
    // Different sounds sound different.
    EXPECT_NE(SynthesizeSound(Sound::kStart), SynthesizeSound(Sound::kEnd));
    EXPECT_TRUE(SynthesizeSound(Sound::kStone, 100).empty());
}

// SDL's dummy driver takes the sounds like a real device; a driver that does not exist
// leaves the board silent; a muted player opens nothing until unmuted.
TEST(BoardSound, PlayerOnDummyAndWithoutAudio) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        SoundPlayer player;
        EXPECT_TRUE(player.Available());
        for (Sound s : {Sound::kStone, Sound::kCapture, Sound::kTick, Sound::kStart, Sound::kEnd})
            player.Play(s);
        player.SetMuted(true);
        player.Play(Sound::kStone);
        EXPECT_TRUE(player.Muted());
    }
    {
        SoundPlayer muted(true);
        EXPECT_FALSE(muted.Available());
        muted.SetMuted(false);
        EXPECT_TRUE(muted.Available());
    }
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        SoundPlayer player;
        EXPECT_FALSE(player.Available());
        player.Play(Sound::kStone);  // silently nothing
        player.SetMuted(false);
        EXPECT_FALSE(player.Available());
    }
    ::unsetenv("SDL_AUDIODRIVER");
}
