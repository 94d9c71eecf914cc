#version 450
#extension GL_GOOGLE_include_directive : require
// The car fragment stage (car_frag_body.glsl).
#include "car_frag_body.glsl"
