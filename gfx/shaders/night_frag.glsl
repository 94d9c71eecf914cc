#version 450
#extension GL_GOOGLE_include_directive : require
// Night, by mode a.x: below 0.5 the grading of the lit picture (saturation
// a.y, power curve a.z at scale a.w, tint, the share eye.w of the day colour
// kept); otherwise the night sky behind it: a gradient from the horizon to
// the zenith, the day sky's clouds lit by the moon, stars and the moon's
// disc. src is the ungraded day picture, read texel for texel.
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 3, binding = 0) uniform NightUniforms {
    mat4 inv;
    vec4 a;
    vec4 tint;  // w: cloud lighting
    vec4 sky;   // w: star brightness
    vec4 zenith;
    vec4 horizon;
    vec4 moon;  // direction, radius (0: no moon)
    vec4 moon_col;  // w: glow
    vec4 eye;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

float max3(vec3 c) { return max(max(c.r, c.g), c.b); }
float min3(vec3 c) { return min(min(c.r, c.g), c.b); }

void main() {
    vec3 c = texelFetch(src, clamp(ivec2(gl_FragCoord.xy), ivec2(0), textureSize(src, 0) - 1), 0).rgb;
    if (a.x < 0.5) {
        vec3 g = mix(vec3(luma(c)), c, a.y) * tint.rgb;
        g = pow(max(g, vec3(0.0)) / a.w, vec3(max(a.z, 0.1))) * a.w;
        out_colour = vec4(mix(g, c, eye.w), 0.0);
        return;
    }
    vec4 wp = inv * vec4(2.0 * v_uv.x - 1.0, 1.0 - 2.0 * v_uv.y, 1.0, 1.0);
    vec3 d = normalize(wp.xyz / wp.w - eye.xyz);
    float pix = max(length(fwidth(d)), 0.00001);
    float up = d.y;
    float h = clamp(up, 0.0, 1.0);

    vec3 col = mix(horizon.rgb, zenith.rgb, pow(smoothstep(0.0, 0.7, h), 0.6));
    col += c * sky.rgb;

    float sat = (max3(c) - min3(c)) / max(max3(c), 0.001);
    float cloud = (1.0 - smoothstep(0.08, 0.3, sat)) * smoothstep(0.08, 0.3, luma(c));

    float ang = 1000.0;
    float glow = 0.0;
    if (moon.w > 0.0) {
        ang = acos(clamp(dot(d, moon.xyz), -1.0, 1.0));
        glow = moon_col.w * (0.55 * exp(-ang / (2.2 * moon.w)) + 0.22 * exp(-ang / 0.22));
    }
    col += moon_col.rgb * cloud * luma(c) * tint.w * (0.4 + 6.0 * glow);

    if (sky.w > 0.0 && up > 0.02) {
        vec3 cell = floor(190.0 * d);
        vec3 r = hash3s(cell, 0);
        if (r.x > 0.78) {
            vec3 s = normalize(cell + 0.5 + (hash3s(cell, 1) - 0.5) * 0.8);
            vec3 fs = fract(190.0 * s);
            bool inside = all(greaterThan(fs, vec3(0.2))) && all(lessThan(fs, vec3(0.8))) &&
                          floor(190.0 * s) == cell;
            if (inside) {
                float da = length(cross(d, s));
                float star = (1.0 - smoothstep(0.0, max(0.9 * pix, 0.00025), da)) * (0.1 + 0.9 * pow(r.y, 4.0));
                float keep = clamp(smoothstep(0.015, 0.08, c.b - c.r) + smoothstep(0.35, 0.6, up) * (1.0 - cloud),
                                   0.0, 1.0) *
                             smoothstep(0.02, 0.15, up) * (1.0 - cloud);
                if (moon.w > 0.0) keep *= smoothstep(3.0 * moon.w, 9.0 * moon.w, ang);
                col += mix(vec3(0.85, 0.9, 1.0), vec3(1.0, 0.93, 0.85), r.z) * sky.w * star * keep;
            }
        }
    }

    if (moon.w > 0.0) {
        col += moon_col.rgb * glow;
        vec3 rt = normalize(cross(vec3(0.0, 1.0, 0.0), moon.xyz) + vec3(0.0001, 0.0, 0.0));
        vec3 up2 = cross(moon.xyz, rt);
        vec2 q = vec2(dot(d, rt), dot(d, up2)) / moon.w;
        float rr = length(q);
        float edge = pix / moon.w;
        float disc = 1.0 - smoothstep(1.0 - edge, 1.0 + edge, rr);
        if (disc > 0.0) {
            float mu = sqrt(max(1.0 - rr * rr, 0.0));
            float maria = 0.6 * value_noise(2.2 * q + 3.0, 7.0) + 0.4 * value_noise(5.0 * q + 11.0, 7.0);
            vec3 shade = moon_col.rgb * (0.72 + 0.28 * mu) * (1.0 - 0.32 * smoothstep(0.45, 0.75, maria));
            col = mix(col, shade, disc);
        }
    }
    out_colour = vec4(col, 0.0);
}
