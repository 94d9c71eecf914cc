#version 450
#extension GL_GOOGLE_include_directive : require
// The bloom passes, by mode round(a.x): bright pass, the game's brightening
// and smearing steps, combining two pictures, and resampling.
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

vec3 finite(vec3 v) {
    bvec3 bad = bvec3(uvec3(isnan(v)) | uvec3(isinf(v)));
    return mix(v, vec3(0.0), bad);
}

void main() {
    int mode = int(round(a.x));
    if (mode == 0) {
        int n = max(int(round(a.y)), 1);
        vec3 sum = vec3(0.0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                vec2 o = (vec2(x, y) + 0.5 - 0.5 * float(n)) * c.zw;
                vec3 s = texture(src, v_uv + o).rgb;
                sum += min(max(min(s, vec3(1.0)) - b.x, vec3(0.0)) * b.y, vec3(1.0));
            }
        sum /= float(n * n);
        out_colour = vec4(min(min(sum * b.w, vec3(1.0)) * b.z, vec3(1.0)), 0.0);
    } else if (mode == 1) {
        out_colour = vec4(min(texture(src, v_uv).rgb * 1.0546875, vec3(1.0)), 0.0);
    } else if (mode == 2) {
        vec3 s = texture(src, v_uv).rgb;
        vec3 t = texture(src, v_uv + b.xy * c.zw).rgb;
        out_colour = vec4(min(mix(s, t, 0.65625) * 1.078125, vec3(1.0)), 0.0);
    } else if (mode == 3) {
        vec3 first = finite(texture(src, v_uv).rgb);
        vec3 second = finite(texture(src2, v_uv).rgb);
        vec3 r = b.w > 0.5 ? second : (b.z > 0.5 ? first : min(first * b.x + second * b.y, vec3(1.0)));
        out_colour = vec4(r, 0.0);
    } else {
        int kind = int(round(a.z));
        vec4 s;
        if (kind == 1)
            s = sample_bspline(src, v_uv);
        else if (kind == 2)
            s = sample_catmull(src, v_uv, b.y);
        else if (kind == 3)
            s = sample_box(src, v_uv);
        else
            s = texture(src, v_uv);
        out_colour = vec4(s.rgb * b.x, 0.0);
    }
}
