#version 450
#extension GL_GOOGLE_include_directive : require
// The photo's motion blur, by mode a.x: 0 the per-pixel velocity (half the
// screen path over the exposure, box number, distance to the eye) from the
// depth; 3 the longest velocity of each c.x-pixel tile; 4 the longest tile
// of each neighbourhood; 1 the gather of one jittered sub-frame (a.z its
// offset, a.w its weight); any other mode the copy of src (or, with a.z
// above 0.5, a test picture of the velocities).
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 2, binding = 1) uniform sampler2D vel;
layout(set = 2, binding = 2) uniform sampler2D depth;
layout(set = 3, binding = 0) uniform MotionUniforms {
    mat4 vp;
    mat4 inv;
    vec4 rm[3];  // rotation rows at the opening
    vec4 rp[3];  // and at the closing
    vec4 eye;
    vec4 cam;  // the camera's travel over half the exposure
    vec4 a;    // mode, boxes, sub-frame offset or debug, sub-frame weight
    vec4 b;    // longest half-path in pixels, width, height, samples
    vec4 c;    // tile size, neighbourhood radius, tiles across and down
    vec4 bx[48];
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

float px(vec2 h) { return length(h * b.yz); }

vec3 world(vec2 uv, float dd) {
    vec4 p = inv * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, dd, 1.0);
    return p.xyz / p.w;
}

vec4 fetch(sampler2D t, ivec2 p) { return texelFetch(t, clamp(p, ivec2(0), textureSize(t, 0) - 1), 0); }

// Where the point lands at one end of the exposure (s -1 opening, +1
// closing); false behind the camera.
bool end_at(vec3 p, vec3 move, float s, out vec2 uv) {
    vec3 q = p + move * s - cam.xyz * s - eye.xyz;
    vec3 r = s < 0.0 ? vec3(dot(rm[0].xyz, q), dot(rm[1].xyz, q), dot(rm[2].xyz, q))
                     : vec3(dot(rp[0].xyz, q), dot(rp[1].xyz, q), dot(rp[2].xyz, q));
    vec4 k = vp * vec4(r + eye.xyz, 1.0);
    if (k.w <= 0.0001) return false;
    uv = vec2(0.5 + 0.5 * k.x / k.w, 0.5 - 0.5 * k.y / k.w);
    return true;
}

vec4 velocity() {
    float dd = fetch(depth, ivec2(gl_FragCoord.xy)).r;
    vec3 p = dd > 0.0 ? world(v_uv, dd) : eye.xyz + normalize(world(v_uv, 0.001) - eye.xyz) * 5000.0;
    float id = 0.0;
    vec3 move = vec3(0.0);
    if (dd > 0.0) {
        int boxes = min(int(a.y + 0.5), 8);
        for (int k = 0; k < boxes; ++k) {
            vec3 l = vec3(dot(bx[6 * k].xyz, p) + bx[6 * k].w, dot(bx[6 * k + 1].xyz, p) + bx[6 * k + 1].w,
                          dot(bx[6 * k + 2].xyz, p) + bx[6 * k + 2].w);
            if (all(greaterThanEqual(l, bx[6 * k + 3].xyz)) && all(lessThanEqual(l, bx[6 * k + 4].xyz))) {
                id = float(k + 1);
                move = bx[6 * k + 5].xyz;
                break;
            }
        }
    }
    vec2 u0, u1;
    bool v0 = end_at(p, move, -1.0, u0);
    bool v1 = end_at(p, move, 1.0, u1);
    vec2 h = vec2(0.0);
    if (v0 && v1)
        h = (u1 - u0) / 2.0;
    else if (v1)
        h = u1 - v_uv;
    else if (v0)
        h = v_uv - u0;
    float len = px(h);
    if (len > b.x) h *= b.x / len;
    return vec4(h, id, length(p - eye.xyz));
}

vec4 tile_maximum() {
    int t = int(c.x + 0.5);
    ivec2 base = ivec2(gl_FragCoord.xy) * t;
    vec2 best = vec2(0.0);
    float best_len = -1.0;
    for (int y = 0; y < t; ++y)
        for (int x = 0; x < t; ++x) {
            vec2 h = fetch(vel, base + ivec2(x, y)).xy;
            float len = px(h);
            if (len > best_len) {
                best = h;
                best_len = len;
            }
        }
    return vec4(best, best_len, 1.0);
}

vec4 neighbour_maximum() {
    int r = int(c.y + 0.5);
    ivec2 tile = ivec2(gl_FragCoord.xy);
    ivec2 last = ivec2(c.zw) - 1;
    vec4 best = vec4(-1.0);
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            vec4 s = texelFetch(vel, clamp(tile + ivec2(x, y), ivec2(0), last), 0);
            if (s.z > best.z) best = s;
        }
    return best;
}

vec4 gather() {
    vec4 own = fetch(vel, ivec2(gl_FragCoord.xy));
    bool background = own.z < 0.5;
    vec3 jitter = hash3s(vec3(floor(gl_FragCoord.xy), 0.0), int(floor(1024.0 * a.z + 0.5))) - 0.5;
    ivec2 tile = clamp(ivec2((gl_FragCoord.xy + jitter.xy * c.x) / c.x), ivec2(0), ivec2(c.zw) - 1);
    vec2 vn = texelFetch(depth, tile, 0).xy;
    if (px(own.xy) > px(vn)) vn = own.xy;
    int slices = int(b.w + 0.5);
    vec3 sum = vec3(0.0);
    for (int j = 0; j < slices; ++j) {
        float o = 2.0 * (float(j) + a.z) / float(slices) - 1.0;
        vec4 sy = textureLod(vel, v_uv + vn * o, 0.0);
        bool nearer = abs(sy.z - own.z) > 0.5 ? sy.w < 0.95 * own.w - 0.05 : sy.w < 0.7 * own.w;
        if (nearer && px(sy.xy - own.xy) > 0.25 * px(vn) + 1.0 && px(sy.xy) >= px(vn * o)) {
            sum += textureLod(src, v_uv + vn * o, 0.0).rgb;
        } else {
            vec2 tc = v_uv + own.xy * o;
            if (background && textureLod(vel, tc, 0.0).z > 0.5)
                sum += textureLod(src, v_uv, 0.0).rgb;
            else
                sum += textureLod(src, tc, 0.0).rgb;
        }
    }
    return vec4(sum / float(slices), a.w);
}

void main() {
    int mode = int(a.x + 0.5);
    if (mode == 0) {
        out_colour = velocity();
    } else if (mode == 3) {
        out_colour = tile_maximum();
    } else if (mode == 4) {
        out_colour = neighbour_maximum();
    } else if (mode == 1) {
        out_colour = gather();
    } else if (a.z > 0.5) {
        vec4 v = fetch(vel, ivec2(gl_FragCoord.xy));
        ivec2 tile = clamp(ivec2(gl_FragCoord.xy / c.x), ivec2(0), ivec2(c.zw) - 1);
        vec2 tm = texelFetch(depth, tile, 0).xy;
        out_colour = vec4(px(v.xy) / b.x, v.z / 8.0, px(tm) / b.x, 1.0);
    } else {
        out_colour = vec4(textureLod(src, v_uv, 0.0).rgb, 1.0);
    }
}
