#version 450
#extension GL_GOOGLE_include_directive : require
// Lit fixtures of the scenery (windows, panels, bulbs) drawn a second time
// over the scene, by program mode c.x: 8 lit by a level, 6 a saturated glow,
// 7 a glow facing the eye, 4 randomly lit window cells, 5 lit glazing, any
// other a plain fixture. a = (level, coverage edges, alpha-test reference),
// b = tint and coverage, c = (mode, glass level, window cells across u and
// v), d = (eye, style: 1 and 2 masked, 2 and 3 the second look). src is the
// light source, read texel for texel: the day picture or a solid colour.
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D tex;
layout(set = 2, binding = 1) uniform sampler2D src;
layout(set = 3, binding = 0) uniform EmissiveUniforms {
    vec4 a;
    vec4 b;
    vec4 c;
    vec4 d;
};

layout(location = 0) in vec2 v_uv;
layout(location = 5) in vec3 v_wpos;
layout(location = 0) out vec4 out_colour;

float max3(vec3 v) { return max(max(v.r, v.g), v.b); }

vec3 source() { return texelFetch(src, clamp(ivec2(gl_FragCoord.xy), ivec2(0), textureSize(src, 0) - 1), 0).rgb; }

void emit(vec3 colour, float k) {
    if (k <= 0.001) discard;
    out_colour = vec4(colour, k);
}

void main() {
    vec4 t = texture(tex, v_uv);
    if (a.w > 0.0 && t.a < a.w) discard;
    int mode = int(c.x + 0.5);
    bool masked = d.w > 0.5 && d.w < 2.5;
    bool second = d.w > 1.5;
    if (mode == 8) {
        float k = masked ? smoothstep(0.3, 0.7, t.a) : smoothstep(0.5, 0.75, max3(t.rgb));
        if (second)
            emit(t.rgb * a.x, k);
        else
            emit(t.rgb * 0.85 * a.x, 0.8 * k);
    } else if (mode == 6) {
        vec3 s = source();
        emit(max(mix(vec3(luma(s)), s, 1.35), vec3(0.0)) * 1.3, smoothstep(0.3, 0.6, max3(t.rgb)));
    } else if (mode == 7) {
        vec3 n = cross(dFdx(v_wpos), dFdy(v_wpos));
        vec3 v = d.xyz - v_wpos;
        float dist = length(v);
        float face = abs(dot(normalize(n + 1e-9), v / max(dist, 0.001)));
        float boost = face * face * face * (1.0 - smoothstep(35.0, 90.0, dist));
        emit(source() * (0.5 + 0.9 * boost), 0.35 + 0.6 * boost);
    } else if (mode == 4 || mode == 5) {
        vec2 size = vec2(textureSize(tex, 0));
        float lod = min(log2(max(max(size.x / c.z, size.y / c.w), 2.0)) + 0.5, float(textureQueryLevels(tex)) - 2.0);
        float l0 = luma(t.rgb);
        float la = luma(textureLod(tex, v_uv, lod).rgb);
        float rel = max(l0 / max(la, 0.03), l0 / max(1.15 * c.y, 0.04));
        float glass = 1.0 - smoothstep(0.55, 0.85, rel);
        if (mode == 5) {
            vec3 s = source();
            emit(mix(s * vec3(1.0, 0.92, 0.8) * 0.9, vec3(1.0, 0.8, 0.55) * 0.3 + 0.18 * s, glass),
                 mix(0.25, 0.85, glass));
            return;
        }
        if (glass <= 0.02) discard;
        vec3 h = hash3(vec3(floor(v_uv * c.zw), 0.0) + floor(v_wpos / 25.0) * vec3(17.0, 31.0, 7.0));
        if (h.x > 0.42) discard;  // an unlit window
        vec3 tint = h.y < 0.45 ? vec3(1.0, 0.78, 0.48) : (h.y < 0.8 ? vec3(1.0, 0.92, 0.76) : vec3(0.74, 0.86, 1.0));
        emit(tint * (0.26 + 0.22 * h.z) * (0.75 + 0.5 * clamp(rel, 0.0, 1.0)), 0.95 * glass);
    } else {
        float k = (mode == 1 && masked) ? smoothstep(0.3, 0.7, t.a) : smoothstep(a.y, a.z, max3(t.rgb));
        emit(source() * a.x * b.rgb, k * b.a);
    }
}
