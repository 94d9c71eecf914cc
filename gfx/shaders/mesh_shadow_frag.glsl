#version 450
#extension GL_GOOGLE_include_directive : require
// mesh_frag darkened by the sun shadow.
#define Q9_SUN_SHADOW 1
#include "mesh_frag_body.glsl"
