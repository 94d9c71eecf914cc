#version 450
#extension GL_GOOGLE_include_directive : require
// Ambient occlusion from the scene's depth (reverse Z: 0 is empty), by mode
// round(a.x): 0 the estimate at half size (x occlusion, y distance to the
// eye), 3 its depth-aware blur, 1 and 2 the upsampling onto the picture
// (2: a grey view at 128/255 for the present pass to scale).
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D depth;
layout(set = 2, binding = 1) uniform sampler2D aobuf;
layout(set = 3, binding = 0) uniform AoUniforms {
    mat4 inv;
    mat4 vp;
    vec4 a;  // mode, strength, radius
    vec4 b;  // 1 / width, 1 / height, 1 / AO width, 1 / AO height
    vec4 right;
    vec4 eye;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

vec3 world(vec2 uv, float d) {
    vec4 p = inv * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, d, 1.0);
    return p.xyz / p.w;
}

float depth_at(vec2 uv) { return textureLod(depth, uv, 0.0).r; }

vec3 shorter(vec3 a, vec3 b) { return dot(a, a) <= dot(b, b) ? a : b; }

vec4 estimate() {
    float dd = depth_at(v_uv);
    if (!(dd > 0.0)) return vec4(1.0, 0.0, 0.0, 1.0);
    vec3 p = world(v_uv, dd);
    vec2 sx = vec2(b.x, 0.0), sy = vec2(0.0, b.y);
    vec3 r = world(v_uv + sx, depth_at(v_uv + sx)), l = world(v_uv - sx, depth_at(v_uv - sx));
    vec3 dn = world(v_uv + sy, depth_at(v_uv + sy)), up = world(v_uv - sy, depth_at(v_uv - sy));
    vec3 n = cross(shorter(r - p, p - l), shorter(dn - p, p - up));
    float z = length(p - eye.xyz);
    float ln = length(n);
    if (!(ln > 0.0) || !(ln < 1e30)) return vec4(1.0, z, 0.0, 1.0);
    n /= ln;
    if (dot(n, eye.xyz - p) < 0.0) n = -n;
    float radius = a.z;
    vec4 c0 = vp * vec4(p, 1.0);
    vec4 c1 = vp * vec4(p + right.xyz * radius, 1.0);
    float rx = min(abs(c1.x / c1.w - c0.x / c0.w) / 2.0, 0.12);
    float asp = b.y / b.x;
    if (!(rx >= 2.0 * b.x)) return vec4(1.0, z, 0.0, 1.0);
    float noise = (dither4(ivec2(gl_FragCoord.xy)) + 0.5) / 16.0;
    float occ = 0.0;
    for (int i = 0; i < 12; ++i) {
        float t = (float(i) + fract(4.0 * noise + 0.5)) / 12.0;
        float an = 2.3999631 * float(i) + 6.2831855 * noise;
        vec2 uv = v_uv + vec2(cos(an), sin(an)) * vec2(rx, rx * asp) * t;
        float sd = depth_at(uv);
        if (!(sd > 0.0)) continue;
        vec3 v = world(uv, sd) - p;
        float vv = dot(v, v);
        occ += max(dot(v, n) / sqrt(vv + 0.000001) - 0.1, 0.0) * clamp(1.0 - vv / (radius * radius), 0.0, 1.0);
    }
    return vec4(clamp(1.0 - 2.5 * a.y * occ / 12.0, 0.0, 1.0), z, 0.0, 1.0);
}

vec4 blur() {
    ivec2 size = textureSize(aobuf, 0);
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(aobuf, clamp(at, ivec2(0), size - 1), 0);
    if (!(c.y > 0.0)) return vec4(1.0, 0.0, 0.0, 1.0);
    float sum = 0.0, weights = 0.0;
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x) {
            vec4 o = texelFetch(aobuf, clamp(at + ivec2(x, y), ivec2(0), size - 1), 0);
            if (!(o.y > 0.0)) continue;
            float w = exp(-abs(o.y - c.y) / (0.03 * c.y + 0.1));
            sum += o.x * w;
            weights += w;
        }
    return vec4(weights > 0.0001 ? sum / weights : c.x, c.y, 0.0, 1.0);
}

float upsample() {
    float dd = depth_at(v_uv);
    if (!(dd > 0.0)) return 1.0;
    float z = length(world(v_uv, dd) - eye.xyz);
    vec2 p = v_uv / b.zw - 0.5;
    vec2 f = fract(p);
    vec2 base = floor(p);
    float sum = 0.0, weights = 0.0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            vec4 o = textureLod(aobuf, (base + 0.5 + vec2(i, j)) * b.zw, 0.0);
            if (!(o.y > 0.0)) continue;
            float bw = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
            float w = (bw + 0.001) * exp(-abs(o.y - z) / (0.02 * z + 0.05));
            sum += o.x * w;
            weights += w;
        }
    return weights > 0.00001 ? sum / weights : 1.0;
}

void main() {
    int mode = int(a.x + 0.5);
    if (mode == 0) {
        out_colour = estimate();
    } else if (mode == 3) {
        out_colour = blur();
    } else {
        float ao = upsample();
        if (mode == 2) ao *= 0.5019608;
        out_colour = vec4(ao, ao, ao, 1.0);
    }
}
