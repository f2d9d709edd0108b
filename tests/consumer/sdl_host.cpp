// A host with SDL code of its own includes the layers it needs, below the display (whose
// dirty record shares SDL_Rect's name), beside SDL's headers.
#include <SDL2/SDL.h>

#include <vexo/bitmap.h>
#include <vexo/core.h>
#include <vexo/game.h>
#include <vexo/net.h>
#include <vexo/platform.h>
#include <vexo/rules.h>

int SdlHostCheck() {
    SDL_Rect sdl{0, 0, 4, 4};
    WRect a(0, 0, 4, 4), b(2, 2, 4, 4), out;
    return IntersectRect(&out, &a, &b) && sdl.w == 4 ? 0 : 1;
}
