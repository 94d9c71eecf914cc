// The showroom's camera: how far the car is turned, how high the camera looks
// down on it, how far away it is, and whether the car turns by itself. Mouse
// drags, the right stick and the wheel move it; any input by the player
// holds the automatic turning for three seconds. A plain value used on the
// main thread; all arithmetic in single precision.
#pragma once

namespace q9launcher::showroom {

struct Turntable {
    float yaw = 0.75f;      // the car's turn about the vertical axis, radians, kept in -pi..pi
    float pitch = 0.22f;    // the camera's elevation, radians, 0..1.2
    float zoom = 1.0f;      // factor on the camera distance, 0.55..2.5; larger is farther
    bool auto_turn = true;  // the car turns by itself
    float pause = 0.0f;     // seconds left before the automatic turning resumes

    // A pointer motion of (dx, dy) while dragging the picture: 0.01 radian of
    // yaw per unit of x, 0.006 of pitch per unit of y; pauses the turning
    // (also a motion that moves nothing).
    void drag(float dx, float dy);
    // The right stick (each axis -1..1, dead zone 0.18) over a frame of dt
    // seconds: 2.2 radians per second of yaw and 1.2 of pitch at full
    // deflection. A stick at rest changes nothing, the pause included. The
    // yaw is wrapped by the next step after the pause.
    void stick(float x, float y, float dt);
    // Wheel clicks, positive away from the player: the zoom times 0.9 per
    // click, kept in 0.55..2.5. Does not pause.
    void wheel(float clicks);
    // A frame of dt seconds: runs the pause down, and only then turns by 0.35
    // radian per second when auto_turn is on (else only wraps the yaw).
    void step(float dt);
};

// The IEEE remainder of the angle by 2 pi (the float nearest to it): -pi..pi.
float wrap_angle(float radians);

}  // namespace q9launcher::showroom
