#version 450
#extension GL_GOOGLE_include_directive : require
// The lean bloom: the picture plus the B-spline upsample of the glow times
// b.x, added or (a.w above 0.5) screen-blended; the picture's alpha kept.
#include "resample.glsl"

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 2, binding = 1) uniform sampler2D src2;
layout(set = 3, binding = 0) uniform PostUniforms {
    vec4 a;
    vec4 b;
    vec4 c;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    vec4 s = texture(src, v_uv);
    vec3 f = s.rgb;
    vec3 g = sample_bspline(src2, v_uv).rgb * b.x;
    out_colour = vec4(a.w > 0.5 ? f + g * (1.0 - f) : f + g, s.a);
}
