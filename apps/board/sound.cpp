// Playing the sounds through SDL's audio queue: one mono 16-bit output opened at start,
// each sound queued whole.
#include <SDL.h>

#include <array>

#include "board/sound.h"

namespace vexo::board {

struct SoundPlayer::Device {
    SDL_AudioDeviceID id = 0;
    int rate = kSoundRate;
    std::array<std::vector<int16_t>, 5> sounds;
    ~Device() {
        if (id != 0)
            SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

SoundPlayer::SoundPlayer(bool muted) : muted_(muted) {
    if (!muted_)
        Open();
}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::Open() {
    if (tried_)
        return device_ != nullptr;
    tried_ = true;
    // No audio driver (SDL_AUDIODRIVER names none there is, or the machine has none): the
    // board stays silent.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    auto device = std::make_unique<Device>();
    SDL_AudioSpec want{}, have{};
    want.freq = kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device->id == 0)
        return false;  // the device's destructor quits the subsystem
    device->rate = have.freq;
    for (Sound s : {Sound::kStone, Sound::kCapture, Sound::kTick, Sound::kStart, Sound::kEnd})
        device->sounds[size_t(s)] = SynthesizeSound(s, device->rate);
    SDL_PauseAudioDevice(device->id, 0);
    device_ = std::move(device);
    return true;
}

void SoundPlayer::Play(Sound sound) {
    if (muted_ || device_ == nullptr)
        return;
    const std::vector<int16_t>& samples = device_->sounds[size_t(sound)];
    SDL_ClearQueuedAudio(device_->id);
    SDL_QueueAudio(device_->id, samples.data(), Uint32(samples.size() * sizeof(int16_t)));
}

void SoundPlayer::SetMuted(bool muted) {
    muted_ = muted;
    if (!muted_)
        Open();
    else if (device_ != nullptr)
        SDL_ClearQueuedAudio(device_->id);
}

bool SoundPlayer::Available() const {
    return device_ != nullptr;
}

}  // namespace vexo::board
