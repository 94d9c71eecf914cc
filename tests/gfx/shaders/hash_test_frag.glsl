#version 450
#extension GL_GOOGLE_include_directive : require
// Writes the renderer's cell hash of (pixel + cell.xy, cell.z), and its
// first component with stream cell.w in alpha, for the CPU reference.
#include "common.glsl"

layout(set = 3, binding = 0) uniform HashUniforms {
    vec4 cell;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    vec3 c = vec3(floor(gl_FragCoord.xy) + cell.xy, cell.z);
    out_colour = vec4(hash3(c), hash3s(c, int(cell.w)).x);
}
