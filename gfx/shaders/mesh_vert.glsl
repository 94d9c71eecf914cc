#version 450
// The scene mesh's vertex stage: plain transforms, screen-space lines, and
// the PS2's own vertex lighting (colours with 128 as full intensity).

layout(set = 1, binding = 0) uniform VertexUniforms {
    mat4 view_proj;
    mat4 model;
    vec4 eye;
    vec4 right;
    vec4 sun;
    vec4 shade;  // x: mode (0 plain, 1 PS2 lit, 2 sky), y: type, z, w: the game's specular terms
    vec4 inst;   // an instance colour (rgb, alpha in bytes) when w is not negative
    vec4 flags;  // x: specular off, y: texture scroll
    vec4 line;   // xy: target size in pixels, z: width, w: fade distance
};

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_colour;
layout(location = 4) in uvec2 a_word;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
layout(location = 2) out vec3 v_normal;
layout(location = 3) out float v_w;
layout(location = 4) noperspective out vec2 v_line;
layout(location = 5) out vec3 v_wpos;

const float kDouble = 1.9921875;  // 255 / 128

// A uniform as the branches it steers read it: lavapipe (Mesa 22) builds the
// program anew for the values of the uniforms that alone decide a branch, at
// every draw whose uniforms are pushed, and keeps each build (some 2 MB a
// draw, and the time to build it). Adding the draw's first instance, always
// 0, leaves the value as it is and the branch to the draw.
float at_draw(float u) { return u + float(gl_InstanceIndex); }
vec4 at_draw(vec4 u) { return u + float(gl_InstanceIndex); }

float spec_byte(float x) { return clamp(floor(x), 0.0, 255.0); }

// The game's specular term: Blinn's half vector between the sun and the
// direction to the viewer, raised to shade.z and scaled by shade.w.
float specular(vec3 n, vec3 wpos, vec3 viewer) {
    vec3 v = viewer - wpos;
    v = dot(v, v) > 0.0 ? normalize(v) : vec3(0.0, 1.0, 0.0);
    vec3 h = sun.xyz + v;
    h = dot(h, h) > 0.0 ? normalize(h) : v;
    return pow(max(dot(n, h), 0.0), max(shade.z, 0.0)) * shade.w;
}

void line_vertex(vec4 wpos) {
    vec4 c0 = view_proj * wpos;
    vec4 c1 = view_proj * (model * vec4(a_normal, 1.0));
    v_uv = a_uv;
    v_wpos = wpos.xyz;
    v_normal = vec3(1.0, 0.0, 0.0);
    if (c0.w < 0.001 && c1.w < 0.001) {
        gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
        v_color = vec4(0.0);
        v_line = vec2(0.0);
        v_w = 1.0;
        return;
    }
    // Clip each end that lies behind the eye to w = 0.001 along the line.
    if (c0.w < 0.001) c0 = mix(c0, c1, (0.001 - c0.w) / (c1.w - c0.w));
    if (c1.w < 0.001) c1 = mix(c1, c0, (0.001 - c1.w) / (c0.w - c1.w));
    vec2 p0 = c0.xy / c0.w * 0.5 * line.xy;
    vec2 p1 = c1.xy / c1.w * 0.5 * line.xy;
    vec2 dir = p1 - p0;
    dir = dot(dir, dir) > 0.0 ? normalize(dir) : vec2(1.0, 0.0);
    vec2 side = vec2(-dir.y, dir.x);
    vec4 c = a_uv.y > 0.5 ? c1 : c0;
    float offset = a_uv.x * (0.5 * line.z + 1.0);
    c.xy += side * offset / (0.5 * line.xy) * c.w;
    gl_Position = c;
    v_w = c.w;
    v_line = vec2(offset, 0.5 * line.z);
    v_color = a_colour * kDouble;
    v_normal.x = at_draw(line.w) > 5.0 ? clamp((line.w - c.w) / (line.w - 5.0), 0.0, 1.0) : 1.0;
}

void main() {
    vec4 wpos = model * vec4(a_position, 1.0);
    vec4 mode = at_draw(shade);
    float specular_off = at_draw(flags.x);
    if (mode.x >= 0.5 && mode.x <= 1.5 && round(mode.y) == 3.0) {
        line_vertex(wpos);
        return;
    }
    vec4 clip = mode.x > 1.5 ? view_proj * vec4(a_position, 0.0) : view_proj * wpos;
    gl_Position = clip;
    v_w = clip.w;
    v_wpos = wpos.xyz;
    v_line = vec2(0.0);
    v_uv = a_uv;
    v_color = a_colour;
    v_normal = mat3(model) * a_normal;
    if (mode.x < 0.5) return;

    // PS2 lighting.
    vec3 rgb = a_colour.rgb * kDouble;
    float alpha = a_colour.a * 255.0;
    if (at_draw(inst.w) >= 0.0) {
        rgb = inst.xyz;
        alpha = inst.w;
    }
    vec3 nq = round(a_normal * 127.0);
    vec3 n = mat3(model) * nq;
    n = dot(n, n) > 0.0 ? normalize(n) : vec3(0.0, 1.0, 0.0);
    int low = int(a_word.x & 0xFFu);
    float intensity = float(low >= 128 ? low - 256 : low);
    v_uv.x += flags.y;
    int type = int(round(mode.y));
    if (type == 1) {
        alpha = specular_off > 0.5 ? 0.0
                              : spec_byte(max(intensity * specular(n, wpos.xyz, eye.xyz + vec3(0.0, 10.0, 0.0)), 4.0));
    } else if (type == 2) {
        vec3 d = wpos.xyz - eye.xyz;
        d = dot(d, d) > 0.0 ? normalize(d) : vec3(0.0, 0.0, -1.0);
        vec3 r = reflect(d, n);
        v_uv = floor((r.xy * 0.5 + 0.5) * 4096.0) / 4096.0;
        alpha = 0.0;
        if (specular_off < 0.5 && mode.z > 0.0) alpha = spec_byte(intensity * specular(n, wpos.xyz, eye.xyz));
    }
    v_color = vec4(rgb, alpha / 128.0);
}
