#version 450
#extension GL_GOOGLE_include_directive : require
// car_frag with a second target: the fragment's depth for scene depth.
#define Q9_DEPTH_TARGET 1
#include "car_frag_body.glsl"
