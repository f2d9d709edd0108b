// The parameter records of animation frames, their kind codes and the engine's events.
//
// A caller allocates a record with VEXO_MALLOC, fills it (zero what it does not set),
// and hands it to one of the adding functions (animate_engine.h); from then on the frame
// owns it and frees it with VEXO_FREE. A record is used for one frame only and not kept
// by the caller beyond the end event (5) of its sequence.
#pragma once

#include <cstdint>

class CAnimateThread;
class CAnimateController;
class CMemoryFrameSurface;
class CWidget;

// Kind codes: the first byte of every record names the controller that runs the frame.
constexpr unsigned char ANIMATE_KIND_MOVE = 3;
constexpr unsigned char ANIMATE_KIND_SLIP = 4;
constexpr unsigned char ANIMATE_KIND_TICK_TICK = 5;
constexpr unsigned char ANIMATE_KIND_SIN_MOVE_WIDGET = 6;
constexpr unsigned char ANIMATE_KIND_LINE_MOVE_WIDGET = 7;
constexpr unsigned char ANIMATE_KIND_FLIP = 8;
constexpr unsigned char ANIMATE_KIND_3D_ROTATE_WIDGET = 9;
constexpr unsigned char ANIMATE_KIND_ZOOM = 10;

// Event codes (ModelEvent::type).
// A frame is done: payload ANIMATE_FRAME_END_T (16 bytes), sent by its controller.
constexpr int ANIMATE_EVENT_FRAME_END = 4;
// A sequence is done: payload ANIMATE_THREAD_END_T (8 bytes), forwarded by the engine to
// every listener that asked for a sequence.
constexpr int ANIMATE_EVENT_THREAD_END = 5;

// The head of every record.
struct ANIMATE_PARAM_T_struct {
    unsigned char kind;
    float speed;                   // the step of the first tick (pixels, degrees or scale units)
    float accel;                   // the change of the step per tick
    bool option;                   // false everywhere in the library; no controller reads it
    CAnimateThread* thread;        // the sequence the frame is added to
    CMemoryFrameSurface* surface;  // the surface animated; null for widget kinds
    CWidget* widget;               // the widget concerned (kinds 6 to 9, list moves)
    bool reflect;                  // flip: draw a fading reflection
    float reflectFactor;           // flip: reflection length over the picture height
    bool repaintContainer;         // 3D turn: repaint the container every step
};

// Kind 3 (surface move) and kind 7 (widget line move): top-left corner, screen
// coordinates.
struct ANIMATE_MOVE_PARAM_T : ANIMATE_PARAM_T_struct {
    int fromX, fromY, toX, toY;
};
struct ANIMATE_LINE_MOVE_WIDGET_PARAM_T : ANIMATE_PARAM_T_struct {
    int fromX, fromY, toX, toY;
};

// Kind 4: slide the surface's content by distance pixels; direction 0 down, 1 up.
struct ANIMATE_SLIP_PARAM_T : ANIMATE_PARAM_T_struct {
    int distance;
    int direction;
};

// Kind 5: wait this many ticks.
struct ANIMATE_TICK_TICK_T : ANIMATE_PARAM_T_struct {
    int ticks;
};

// Kind 6: axis 'Y' bounce or 'H' size pulse along a sine arc.
struct ANIMATE_SIN_MOVE_WIDGET_PARAM_T : ANIMATE_PARAM_T_struct {
    char axis;
    float startAngle, endAngle;  // degrees
    float amplitude;             // pixels
};

// Kind 8: perspective turn of a widget's picture about a vertical axis.
struct ANIMATE_FLIP_PARAM_T : ANIMATE_PARAM_T_struct {
    float startAngle, endAngle;  // degrees
    float viewDistance;          // eye distance of the projection
    int origX, origY, origZ;     // rotation origin relative to the picture
};

// Kind 9: turn of a widget about a vertical axis while the origin moves in depth.
struct ANIMATE_3D_ROTATE_WIDGET_PARAM_T : ANIMATE_PARAM_T_struct {
    float startAngle, endAngle;
    int origX, origY;
    float startZ, endZ, zSpeed, zAccel;
};

// Kind 10: grow (zoomIn) or shrink the surface's picture about its centre.
struct ANIMATE_ZOOM_PARAM_T : ANIMATE_PARAM_T_struct {
    int maxScale;
    bool zoomIn;
    float factor;
};

// Payload of ANIMATE_EVENT_FRAME_END: two pointers, 16 bytes on 64-bit.
struct ANIMATE_FRAME_END_T {
    CAnimateController* controller;
    ANIMATE_PARAM_T_struct* param;
};
static_assert(sizeof(ANIMATE_FRAME_END_T) == 2 * sizeof(void*));

// Payload of ANIMATE_EVENT_THREAD_END: the last frame's record, 8 bytes on 64-bit.
struct ANIMATE_THREAD_END_T {
    ANIMATE_PARAM_T_struct* param;
};
static_assert(sizeof(ANIMATE_THREAD_END_T) == sizeof(void*));
