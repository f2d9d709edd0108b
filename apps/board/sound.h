// vexo-board's sounds: made here, in code (no recorded samples), and played through SDL's
// audio. A stone's click, the click of stones taken off, the clock's warning tick, and
// the chimes of a game's start and end.
//
// Threads: a SoundPlayer is made, used and destroyed on the user-interface thread; SDL's
// audio thread only reads the queue SDL keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vexo::board {

enum class Sound { kStone, kCapture, kTick, kStart, kEnd };
inline constexpr int kSoundRate = 44100;  // samples a second, mono
// The loudest sample any sound reaches: headroom below full scale, so nothing clips.
inline constexpr int kSoundPeak = 26000;

// The samples of a sound at `rate` samples a second (16-bit, mono): the same every time,
// peaking at kSoundPeak, fading to silence at its end. Empty for a rate out of 8000-192000.
std::vector<int16_t> SynthesizeSound(Sound sound, int rate = kSoundRate);

class SoundPlayer {
  public:
    // Opens the default audio output; without one (no SDL audio driver, no device) the
    // player stays silent and says so with Available(). Muted players open nothing.
    explicit SoundPlayer(bool muted = false);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Starts the sound, cutting off what was still playing; nothing when silent or muted.
    void Play(Sound sound);
    // Mute and unmute (the M key); unmuting opens the output if it was never opened.
    void SetMuted(bool muted);
    bool Muted() const { return muted_; }
    // True when sounds reach an audio device.
    bool Available() const;

  private:
    struct Device;
    bool Open();
    bool muted_;
    bool tried_ = false;
    std::unique_ptr<Device> device_;
};

}  // namespace vexo::board
