// SDL events to the platform's input records: key codes, modifiers, buttons and the
// scaling of window units to framebuffer pixels.
#pragma once

#include <SDL.h>

#include "vexo/platform/input.h"

namespace vexo::platform::sdl {

// The kKey... code of an SDL key, kKeyUnknown for keys the platform has no code for.
uint32_t KeyCode(SDL_Keycode key);
// kMod... bits of SDL's modifier state.
uint32_t Modifiers(uint16_t mod);
// ButtonMask bits of SDL's button state.
uint32_t Buttons(uint32_t state);
MouseButton Button(uint8_t sdlButton);
// A window coordinate (points) to framebuffer pixels at the given scale.
int ToPixels(int v, float scale);

// What the event stream has said so far: the buttons held, the modifiers and where the
// mouse is. SDL's own getters report the state after every queued event, which is too
// late for an event read from the queue.
struct InputState {
    uint32_t buttons = 0;  // ButtonMask bits
    uint16_t mods = 0;     // SDL's modifier bits
    int mouseX = 0;        // framebuffer pixels
    int mouseY = 0;
};

// Translates an SDL mouse, wheel, key or text event into *out and updates *state; false
// (and nothing changes) for other events. scaleX and scaleY are framebuffer pixels per
// window unit.
bool TranslateInput(const SDL_Event& e, float scaleX, float scaleY, InputState* state,
                    InputEvent* out);

}  // namespace vexo::platform::sdl
