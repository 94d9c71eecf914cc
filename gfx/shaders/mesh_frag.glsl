#version 450
#extension GL_GOOGLE_include_directive : require
// The scene mesh fragment stage (mesh_frag_body.glsl).
#include "mesh_frag_body.glsl"
