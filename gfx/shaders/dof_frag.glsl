#version 450
// Depth of field, by mode round(a.x): 0 the half-size copy with the view
// depth of the nearest of four depth taps in alpha, 1 the spiral gather of
// that copy, 2 the composite back onto the picture (blended by alpha).
// a = (mode, largest radius R, R^2 / 512, fixed focus), b = the last row of
// the inverse view-projection, c = (1 / half size, 1 / full size),
// d = (focus scale, most samples, debug, 0), e.xy = the focus point.

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 2, binding = 1) uniform sampler2D src_n;
layout(set = 2, binding = 2) uniform sampler2D depth;
layout(set = 3, binding = 0) uniform DofUniforms {
    vec4 a;
    vec4 b;
    vec4 c;
    vec4 d;
    vec4 e;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

float view_depth(vec2 uv, float dd) {
    float w = dot(b, vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, dd, 1.0));
    return w > 0.000016666667 ? min(1.0 / w, 60000.0) : 60000.0;
}

float view_depth_at(vec2 uv) { return view_depth(uv, textureLod(depth, uv, 0.0).r); }

float focus() {
    if (a.w > 0.0) return a.w;
    vec2 p = e.xy;
    float s0 = view_depth_at(p);
    float s1 = view_depth_at(p + vec2(-0.01, 0.0));
    float s2 = view_depth_at(p + vec2(0.01, 0.0));
    float s3 = view_depth_at(p + vec2(0.0, -0.015));
    float s4 = view_depth_at(p + vec2(0.0, 0.015));
    float m1 = max(min(s0, s1), min(s2, s3));
    float m2 = min(max(s0, s1), max(s2, s3));
    return max(0.05, clamp(s4, min(m1, m2), max(m1, m2)) * d.x);
}

float coc(float z, float f) { return a.y * clamp((z - f) / z, -1.0, 1.0); }

void main() {
    int mode = int(a.x + 0.5);
    if (mode == 0) {
        vec2 h = 0.5 * c.zw;
        float dd = max(max(textureLod(depth, v_uv + vec2(-h.x, -h.y), 0.0).r,
                           textureLod(depth, v_uv + vec2(h.x, -h.y), 0.0).r),
                       max(textureLod(depth, v_uv + vec2(-h.x, h.y), 0.0).r,
                           textureLod(depth, v_uv + vec2(h.x, h.y), 0.0).r));
        out_colour = vec4(texture(src, v_uv).rgb, view_depth(v_uv, dd));
        return;
    }
    float f = focus();
    if (mode == 1) {
        float zc = textureLod(src_n, v_uv, 0.0).a;
        float size_c = abs(coc(zc, f));
        vec3 acc = texture(src, v_uv).rgb;
        float tot = 1.0, near = 0.0, r = a.z, ang = 0.0;
        int most = int(d.y);
        for (int n = 0; n < most && r < a.y; ++n) {
            vec2 tc = v_uv + vec2(cos(ang), sin(ang)) * c.xy * r;
            float zs = textureLod(src_n, tc, 0.0).a;
            float ks = coc(zs, f);
            float size = abs(ks);
            if (zs > zc) size = min(size, 2.0 * size_c);
            float m = smoothstep(r - 0.5, r + 0.5, size);
            acc += mix(acc / tot, texture(src, tc).rgb, m);
            tot += 1.0;
            if (ks < 0.0 && zs < zc) near += m;
            r += a.z / r;
            ang += 2.3999631;
        }
        out_colour = vec4(acc / tot, clamp(2.0 * near / tot, 0.0, 1.0));
        return;
    }
    float ks = coc(view_depth_at(v_uv), f);
    if (d.z > 0.5) {
        out_colour = vec4(0.5 * max(-ks, 0.0) / a.y, 0.5 * max(ks, 0.0) / a.y, 0.0, 1.0);
        return;
    }
    vec4 g = texture(src, v_uv);
    out_colour = vec4(g.rgb, max(smoothstep(0.25, 1.0, abs(ks)), g.a));
}
