#version 450
#extension GL_GOOGLE_include_directive : require
// The night light pass: for each pixel with geometry, its world position and
// normal from the scene depth, the light of up to 8 headlights, 32 street
// lamps and 16 glows with wet-road glints, the day picture's share near the
// camera and the sun (or moon) shadow; the day colour of src goes back over
// the graded picture in proportion (blended by the output alpha).
#include "common.glsl"
#include "sun_shadow.glsl"

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 2, binding = 1) uniform sampler2D depth;
layout(set = 2, binding = 2) uniform sampler2D sun_shadow_map;
layout(set = 3, binding = 0) uniform BeamUniforms {
    mat4 inv;
    vec4 eye;    // w: headlights in use
    vec4 shape;  // headlight cone: full cosine, edge cosine, falloff, strength
    vec4 core;   // hot core: full cosine, edge cosine, strength
    vec4 range;  // fade start, end; 1 / width, 1 / height
    vec4 tint;
    vec4 tun;  // ambient share, its fade start and end, wetness
    vec4 lpos[8];
    vec4 ldir[8];
    mat4 sun_vp;
    vec4 sun_p;
    vec4 sshape;
    vec4 srange;  // fade start, end, lamps in use
    vec4 spos[32];
    vec4 scol[32];
    vec4 bshape;  // full cosine, edge cosine, strength, glows in use
    vec4 bpos[16];
    vec4 bdir[16];
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

ivec2 g_size;

float depth_at(vec2 pixel) { return texelFetch(depth, clamp(ivec2(floor(pixel)), ivec2(0), g_size - 1), 0).r; }

vec3 world_at(vec2 pixel, float z) {
    vec2 uv = pixel * range.zw;
    vec4 p = inv * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, z, 1.0);
    return p.xyz / p.w;
}

// The unit vector from a source to P (0 when nearer than 0.05) and the
// distance.
vec3 towards(vec3 P, vec3 source, out float d) {
    vec3 L = P - source;
    d = length(L);
    return d < 0.05 ? vec3(0.0) : L / max(d, 0.0001);
}

float lamp_light(int i, vec3 P, out vec3 l) {
    float d;
    l = towards(P, lpos[i].xyz, d);
    float c = dot(l, ldir[i].xyz);
    if (d > range.y || c <= shape.y) return 0.0;
    return lpos[i].w * (shape.w * smoothstep(shape.y, shape.x, c) + core.z * smoothstep(core.y, core.x, c)) *
           (1.0 - smoothstep(range.x, range.y, d)) / (1.0 + (d / shape.z) * (d / shape.z));
}

float street_light(int i, vec3 P, out vec3 l) {
    float d;
    l = towards(P, spos[i].xyz, d);
    float sc = scol[i].w;
    float c = -l.y;
    if (d > srange.y * sc || c <= sshape.y) return 0.0;
    float f = d / (sshape.z * sc);
    return spos[i].w * sshape.w * smoothstep(sshape.y, sshape.x, c) *
           (1.0 - smoothstep(srange.x * sc, srange.y * sc, d)) / (1.0 + f * f);
}

float board_light(int i, vec3 P, out vec3 l) {
    float d;
    l = towards(P, bpos[i].xyz, d);
    float sz = bpos[i].w;
    float c = dot(l, bdir[i].xyz);
    if (d > 1.2 * sz || c <= bshape.y) return 0.0;
    float f = d / clamp(0.25 * sz, 2.0, 6.0);
    return bdir[i].w * bshape.z * smoothstep(bshape.y, bshape.x, c) * (1.0 - smoothstep(0.9 * sz, 1.2 * sz, d)) /
           (1.0 + f * f);
}

float wet(float e, vec3 l, vec3 N, vec3 P) {
    float upw = smoothstep(0.7, 0.9, N.y);
    if (upw <= 0.0) return 0.0;
    vec3 R = vec3(l.x, -l.y, l.z);
    return 0.35 * tun.w * upw * min(e, 1.5) * pow(max(dot(R, normalize(eye.xyz - P)), 0.0), 28.0);
}

void main() {
    g_size = textureSize(depth, 0);
    vec2 pixel = gl_FragCoord.xy;
    float z = depth_at(pixel);
    if (z <= 0.0) discard;
    vec3 P = world_at(pixel, z);
    float dist = length(P - eye.xyz);
    float t = tun.x * (1.0 - smoothstep(tun.y, tun.z, dist));
    int n = min(int(eye.w + 0.5), 8);
    int ns = min(int(srange.z + 0.5), 32);
    int nb = min(int(bshape.w + 0.5), 16);

    vec3 l;
    bool lit = false;
    for (int i = 0; i < n && !lit; ++i) lit = lamp_light(i, P, l) > 0.0001;
    for (int i = 0; i < ns && !lit; ++i) lit = street_light(i, P, l) > 0.0001;
    for (int i = 0; i < nb && !lit; ++i) lit = board_light(i, P, l) > 0.0001;

    float m = 1.0;
    float keep = 1.0;
    vec3 tsum = vec3(0.0), glint = vec3(0.0);
    float esum = 0.0;
    if (lit || sun_p.w > 0.0) {
        float zr = depth_at(pixel + vec2(1.0, 0.0)), zl = depth_at(pixel - vec2(1.0, 0.0));
        float zd = depth_at(pixel + vec2(0.0, 1.0)), zu = depth_at(pixel - vec2(0.0, 1.0));
        vec3 dx = abs(zr - z) < abs(zl - z) ? world_at(pixel + vec2(1.0, 0.0), zr) - P
                                            : P - world_at(pixel - vec2(1.0, 0.0), zl);
        vec3 dy = abs(zd - z) < abs(zu - z) ? world_at(pixel + vec2(0.0, 1.0), zd) - P
                                            : P - world_at(pixel - vec2(0.0, 1.0), zu);
        vec3 N = cross(dy, dx);
        N = length(N) <= 1e-8 ? vec3(0.0, 1.0, 0.0) : normalize(N);
        if (dot(N, eye.xyz - P) < 0.0) N = -N;
        if (sun_p.w > 0.0) {
            float up = smoothstep(0.55, 0.8, N.y);
            float sh = up > 0.0 ? up * sun_shadow_amount(sun_shadow_map, (sun_vp * vec4(P, 1.0)).xyz, sun_p) : 0.0;
            m = 1.0 - sun_p.w * sh;
        }
        if (lit) {
            for (int i = 0; i < n; ++i) {
                float e = lamp_light(i, P, l);
                if (e <= 0.0001) continue;
                float ndl = dot(N, -l);
                float facing = smoothstep(-0.25, 0.05, ndl) * (0.55 + 0.45 * max(ndl, 0.0));
                keep *= exp(-e * facing);
                tsum += tint.rgb * e * facing;
                esum += e * facing;
                if (tun.w > 0.0) glint += wet(e, l, N, P) * tint.rgb;
            }
            for (int i = 0; i < nb; ++i) {
                float e = board_light(i, P, l);
                if (e <= 0.0001) continue;
                float ndl = dot(N, -l);
                float facing = smoothstep(-0.02, 0.06, ndl) * (0.75 + 0.25 * max(ndl, 0.0));
                keep *= exp(-e * facing);
                tsum += vec3(1.3, 1.15, 0.95) * e * facing;
                esum += e * facing;
            }
            for (int i = 0; i < ns; ++i) {
                float e = street_light(i, P, l);
                if (e <= 0.0001) continue;
                float ndl = dot(N, -l);
                float facing = smoothstep(-0.25, 0.05, ndl) * (0.55 + 0.45 * max(ndl, 0.0));
                keep *= exp(-e * facing);
                tsum += scol[i].rgb * e * facing;
                esum += e * facing;
                if (tun.w > 0.0) glint += wet(e, l, N, P) * scol[i].rgb;
            }
        }
    }
    float a = 1.0 - keep;
    float A = 1.0 - m * (1.0 - t) * keep;
    if (A <= 0.0001) discard;
    vec3 lt = esum > 0.000001 ? tsum / esum : tint.rgb;
    vec3 c = texelFetch(src, clamp(ivec2(pixel), ivec2(0), textureSize(src, 0) - 1), 0).rgb;
    out_colour = vec4((c * (t * keep + lt * a) + glint) / A, A);
}
