#version 450
#extension GL_GOOGLE_include_directive : require
// The present pass: the scene times the frame's colour scale (scale.x),
// clamped to 1, plus an ordered dither of strength scale.y / 255.
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D scene;
layout(set = 3, binding = 0) uniform PresentUniforms {
    vec4 scale;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    vec3 c = min(texture(scene, v_uv).rgb * scale.x, vec3(1.0));
    if (scale.y > 0.0) {
        float d = dither4(ivec2(gl_FragCoord.xy));
        c = clamp(c + ((d + 0.5) / 16.0 - 0.5) * scale.y / 255.0, 0.0, 1.0);
    }
    out_colour = vec4(c, 1.0);
}
