#version 450
#extension GL_GOOGLE_include_directive : require
// Rain drops on the lens: up to 24 drops d[i] = (centre in texture space,
// radius, opacity), a = (count, aspect, 1 with the night fixtures, 0); each
// pixel shows the first drop that covers it, a refracted and night-graded
// view of src (g = saturation, power, scale; tint) with a specular glint.
// Pixels no drop covers are discarded.
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 3, binding = 0) uniform DropUniforms {
    vec4 a;
    vec4 g;
    vec4 tint;
    vec4 d[24];
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    int n = min(int(a.x + 0.5), 24);
    for (int i = 0; i < n; ++i) {
        vec4 q = d[i];
        vec2 p = (v_uv - q.xy) * vec2(a.y, 1.0);
        float l = length(p) / max(q.z, 0.0001);
        if (l >= 1.0) continue;
        float h = sqrt(max(1.0 - l * l, 0.0));
        vec2 r = q.xy - (v_uv - q.xy) * (1.4 + 1.2 * h);
        vec3 c = mix(textureLod(src, clamp(r, vec2(0.002), vec2(0.998)), 0.0).rgb, textureLod(src, v_uv, 0.0).rgb,
                     0.35);
        c = mix(vec3(luma(c)), c, g.x) * tint.rgb;
        c = pow(max(c, vec3(0.0)) / g.z, vec3(max(g.y, 0.1))) * g.z * 0.9;
        c *= mix(0.7, 1.0, smoothstep(0.0, 0.55, h));
        vec3 nrm = normalize(vec3(p / max(q.z, 0.0001), h + 0.15));
        float spec = pow(max(dot(nrm, vec3(-0.4504281, 0.6005708, 0.6606279)), 0.0), 24.0);
        float alpha = q.w * (1.0 - smoothstep(0.82, 1.0, l));
        float k = a.z > 0.5 ? 0.3 : 1.0;
        c += 0.32 * spec / k;
        out_colour = vec4(c, alpha * k);
        return;
    }
    discard;
}
