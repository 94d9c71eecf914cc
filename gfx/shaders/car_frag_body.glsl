// The car's fragment stage, shared by car_frag and car_depth_frag
// (Q9_DEPTH_TARGET: a second output with the fragment's depth). The output
// is premultiplied: the car pipeline blends ONE / ONE_MINUS_SRC_ALPHA.
// Included after #version, the extension line and the defines.
#include "common.glsl"

layout(set = 2, binding = 0) uniform sampler2D tex;
layout(set = 2, binding = 1) uniform sampler2D envsky;
layout(set = 2, binding = 2) uniform sampler2D envworld;
layout(set = 2, binding = 3) uniform sampler2D paintmask;

layout(set = 3, binding = 0) uniform CarFragmentUniforms {
    vec4 env_colour;
    vec4 mode;  // x: alpha from the texture, y: fixed alpha, z: reflection, w: sky strength
    vec4 to_sun;
    vec4 sun_colour;  // w: door fade (negative: opacity)
    vec4 fog;
    vec4 fog_colour;
    vec4 refl;
    vec4 look0;
    vec4 look1;
    vec4 look2;
    vec4 look3;
    vec4 paint;
    vec4 paint2;
    vec4 night;
    vec4 moon;  // w: wetness
    vec4 paint3;
    vec4 paint4;
};

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_colour;
layout(location = 2) in vec3 v_refl;
layout(location = 3) in float v_w;
layout(location = 4) in vec3 v_nrm;
layout(location = 5) in vec3 v_view;
layout(location = 6) in vec3 v_part;
layout(location = 7) in vec3 v_pnrm;

layout(location = 0) out vec4 out_colour;
#ifdef Q9_DEPTH_TARGET
layout(location = 1) out vec4 out_depth;
#endif

const float kPi = 3.14159265;
const vec3 kThird = vec3(0.3333);

float max3(vec3 c) { return max(max(c.r, c.g), c.b); }
float mean3(vec3 c) { return dot(c, kThird); }
bool at_night() { return at_draw(night.w) > 0.5; }
bool sun_on() { return at_draw(to_sun.w) > 0.5; }
bool world_on() { return at_draw(look3.z) > 0.5; }

vec3 env_sky(vec3 r) {
    vec3 d = normalize(r);
    float u = atan(d.z, d.x) / (2.0 * kPi);
    float tt = abs(d.y) / max(length(d.xz), 0.000001);
    float e = abs(tt - 1.0) < 0.0001 ? 0.5 : clamp((sqrt(1.0 + tt * tt) - tt - 1.0) / (tt - 1.0), 0.0, 1.0);
    float hh = 2.0 * e - e * e;
    float v = d.y >= 0.0 ? 0.765625 - 0.75 * hh : 0.765625 + 0.25 * hh;
    v = clamp(v, 0.015625, 0.984375);
    float sky = at_draw(mode.w);
    float strength = sky > 1.5 ? 1.0 : (sky > 0.5 ? 0.5 : 0.0);
    vec3 c = textureLod(envsky, vec2(u, v), 0.0).rgb * strength;
    if (sun_on()) c = mix(c, min(sun_colour.rgb, vec3(1.0)), smoothstep(0.9971888, 0.999297, dot(d, to_sun.xyz)));
    return c;
}

// The world cube map, laid out as 3 x 2 faces in one texture.
vec4 env_world(vec3 d) {
    vec3 a = abs(d);
    int f;
    vec3 F, R, U;
    if (a.x >= a.y && a.x >= a.z) {
        f = d.x >= 0.0 ? 0 : 1;
        F = vec3(d.x >= 0.0 ? 1.0 : -1.0, 0.0, 0.0);
        R = vec3(0.0, 0.0, F.x);
        U = vec3(0.0, 1.0, 0.0);
    } else if (a.y >= a.z) {
        f = d.y >= 0.0 ? 2 : 3;
        F = vec3(0.0, d.y >= 0.0 ? 1.0 : -1.0, 0.0);
        R = vec3(F.y, 0.0, 0.0);
        U = vec3(0.0, 0.0, 1.0);
    } else {
        f = d.z >= 0.0 ? 4 : 5;
        F = vec3(0.0, 0.0, d.z >= 0.0 ? 1.0 : -1.0);
        R = vec3(-F.z, 0.0, 0.0);
        U = vec3(0.0, 1.0, 0.0);
    }
    float t = float(textureSize(envworld, 0).y) * 0.5;
    vec2 ndc = vec2(dot(d, R), dot(d, U)) / (max(dot(d, F), 0.000001) * t / (t - 2.0));
    vec2 uv = vec2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y);
    vec4 c = textureLod(envworld, (vec2(float(f % 3), float(f / 3)) + uv) / vec2(3.0, 2.0), 0.0);
    c.a = clamp(c.a, 0.0, 1.0);
    return c;
}

vec3 env_map(vec3 r) {
    vec3 c = env_sky(r);
    if (world_on()) {
        vec4 w = env_world(normalize(r));
        c = mix(c, w.rgb, w.a);
    }
    return c;
}

void env_sharp(vec3 d, float lit, float open, out vec3 c, out float dark, out float glint) {
    vec3 sky = env_sky(d);
    vec3 hz = env_sky(normalize(vec3(d.x, 0.05, d.z)));
    float lum = mean3(sky);
    vec3 tint = normalize(sky + 0.02) * 1.7;
    if (d.y >= 0.0) {
        float band = exp(-9.0 * d.y);
        float cloud = smoothstep(0.18, 0.55, lum);
        c = tint * (0.18 + look1.x * cloud * cloud + look1.y * band * band) * (0.5 + dot(hz, vec3(0.6667)));
        dark = 0.0;
    } else {
        c = tint * look1.z;
        dark = smoothstep(0.0, -0.12, d.y);
    }
    glint = 0.0;
    if (sun_on()) {
        float sd = max(dot(d, to_sun.xyz), 0.0);
        glint = (smoothstep(cos(0.075 * look0.z), cos(0.04 * look0.z), sd) + 0.08 * pow(sd, 50.0)) * open;
    }
    c += look1.w;
    c = mix(vec3(0.03 + 0.06 * lit), c, mix(0.15, 1.0, open));
    dark = mix(0.5, dark, open);
    glint *= open;
    if (world_on()) {
        vec4 w = env_world(d);
        c = mix(c, w.rgb, w.a);
        dark = mix(dark, 0.0, w.a);
        glint *= 1.0 - w.a;
    }
}

bool usable(vec3 v) { return dot(v, v) > 1e-12; }

void main() {
    // 1. Door fade: an ordered 4 x 4 pattern keeps the share door of pixels.
    float door = at_draw(sun_colour.w);
    float opacity = 1.0;
    if (door < 0.0) {
        opacity = -door;
        door = 1.0;
    }
    if (door < 1.0) {
        ivec2 p = ivec2(gl_FragCoord.xy) & 3;
        int x = p.x, y = p.y;
        int b = ((x ^ y) & 1) * 8 + (x & 1) * 4 + ((x ^ y) & 2) + ((x / 2) & 1);
        if (door <= (float(b) + 0.5) / 16.0) discard;
    }

    vec4 t = texture(tex, v_uv);
    float tm = max3(t.rgb);
    vec4 mask = vec4(0.0);
    int pm = 0;
    // 2. Paint.
    float paint_mode = at_draw(paint.w);
    if (paint_mode > 0.5) {
        mask = texture(paintmask, v_uv);
        pm = int(round(paint_mode));
        float sh = tm / max(paint2.w, 1.0 / 255.0);
        vec3 rgb = t.rgb;
        if ((pm & 1) != 0) {
            rgb = mix(rgb, paint.rgb * sh, mask.r);
            rgb = mix(rgb, paint2.rgb * sh, mask.g);
        }
        float w = min(mask.g + mask.b, 1.0);
        if ((pm & 2) != 0)
            rgb = mix(rgb, paint.rgb * 2.0 * mask.a, w);
        else if ((pm & 16) != 0)
            rgb = mix(rgb, paint3.rgb * sh, w);
        if ((pm & 32) != 0) rgb = mix(rgb, paint4.rgb * (tm / 0.47058824), smoothstep(0.22, 0.38, tm));
        t.rgb = min(rgb, vec3(1.0));
    }

    // 3. Light.
    vec3 light = v_colour.rgb / 128.0;
    if (at_night()) {
        float n2 = dot(v_nrm, v_nrm);
        vec3 n0 = (n2 > 1e-24 && n2 < 1e30) ? normalize(v_nrm) : vec3(0.0, 1.0, 0.0);
        light = light * night.x + moon.rgb * night.z * max(dot(n0, to_sun.xyz), 0.0);
    }
    vec3 cs = min(t.rgb * light, vec3(1.0));
    float a = min(floor(t.a * 128.0 * v_colour.a / 128.0), 255.0) / 128.0;
    vec4 kind = at_draw(mode);
    float k = kind.x > 0.5 ? a : mode.y;
    vec3 X = cs * k;
    float keep = 1.0 - k;
    bool glass = kind.x < 0.5 && kind.y < 0.99;
    float lit = clamp(mean3(v_colour.rgb) / 128.0, 0.0, 1.0);

    // 4. Environment reflection.
    if (kind.z > 0.5) {
        vec3 ce = min(env_map(v_refl) * env_colour.rgb / 128.0, vec3(1.0));
        if (at_night()) ce *= night.y;
        if (kind.z < 1.5) {
            X = X * (1.0 - a) + ce * a;
            keep *= 1.0 - a;
        } else {
            X += ce * a;
        }
    }

    // 5. Enhanced reflections.
    if (at_draw(refl.x) > 0.0 && kind.z > 0.5 && kind.z < 1.5 && at_draw(env_colour.x) > 100.0) {
        vec3 V = usable(v_view) ? -normalize(v_view) : vec3(0.0, 0.0, 1.0);
        vec3 N = usable(v_nrm) ? normalize(v_nrm) : V;
        float fr = pow(1.0 - clamp(abs(dot(N, V)), 0.0, 1.0), refl.z);
        float open = refl.y;
        float rmask = refl.x * look3.w * smoothstep(0.3, 0.85, t.a);
        vec3 E;
        float dark, glint;
        env_sharp(usable(v_refl) ? normalize(v_refl) : N, lit, open, E, dark, glint);
        if (at_night()) E *= night.y;
        float Ls = mean3(E);
        if (glass) {
            float wg = rmask * (look2.x + look2.y * fr);
            X = X * (1.0 - look2.w * rmask) * (1.0 - wg) + mix(vec3(1.0), normalize(E + 0.02) * 1.7, 0.25) * wg * Ls * look2.z +
                rmask * (fr * look3.x + 0.4 * glint * look0.w);
            keep *= (1.0 - 0.3 * rmask) * (1.0 - wg);
        } else {
            float F = rmask * (refl.w + (1.0 - refl.w) * fr);
            vec3 tint = max3(X) > 0.03 ? X / max3(X) : vec3(1.0);
            tint = mix(E / max(max3(E), 0.01), tint, look3.y);
            X = X * (1.0 - look0.y * F * dark) + tint * F * Ls * look0.x + F * glint * look0.w;
        }
    }

    bool vectors = usable(v_nrm) && usable(v_view) && usable(v_refl);
    // 6. Finishes.
    if ((pm & 12) != 0 && !glass && vectors) {
        float pw = clamp(mask.r + mask.g + ((pm & 2) != 0 ? mask.b : 0.0), 0.0, 1.0) * smoothstep(0.3, 0.85, t.a);
        vec3 N = normalize(v_nrm);
        vec3 V = -normalize(v_view);
        float ndv = clamp(abs(dot(N, V)), 0.0, 1.0);
        vec3 R = normalize(v_refl);
        vec3 hue = max3(X) > 0.02 ? X / max3(X) : vec3(1.0);
        int finish = pm & 12;
        if (finish == 4) {
            float fr = 0.35 + 0.65 * (1.0 - ndv) * (1.0 - ndv);
            float Ls = mean3(env_map(R));
            X = X * (1.0 - 0.25 * pw * fr) + hue * pw * fr * (0.55 * Ls + 0.1 * lit);
            float h = hash3(vec3(floor(900.0 * v_uv), 8.0 + floor(6.0 * ndv))).x;
            float flake = smoothstep(0.93, 0.995, h);
            float sun = sun_on() ? pow(max(dot(R, to_sun.xyz), 0.0), 6.0) : 0.0;
            X += mix(hue, vec3(1.0), 0.6) * pw * flake * (0.06 + 0.45 * sun) * (0.4 + 0.6 * lit);
        } else if (finish == 12) {
            float fr = 0.8 + 0.2 * pow(1.0 - ndv, 3.0);
            vec3 mirror = env_map(R) * mix(vec3(1.0), hue, 0.25) * (0.85 + 0.3 * lit);
            X = mix(X, mirror, pw * fr);
            if (sun_on()) X += 0.9 * pw * pow(max(dot(R, to_sun.xyz), 0.0), 48.0);
        } else {
            float edge = (1.0 - ndv) * (1.0 - ndv);
            const vec3 g = vec3(0.57735);
            vec3 turned = X * cos(edge) + cross(g, X) * sin(edge) + g * dot(g, X) * (1.0 - cos(edge));
            X = mix(X, max(turned, vec3(0.0)), pw);
            X += pw * edge * edge * 0.18 * (0.3 + 0.7 * lit);
        }
    }

    // 7. Water beads.
    if (at_draw(moon.w) > 0.0 && vectors) {
        vec3 an = abs(v_pnrm);
        vec2 bq;
        if (an.x > an.y && an.x > an.z)
            bq = v_part.yz;
        else if (an.y >= an.z)
            bq = v_part.xz;
        else
            bq = v_part.xy;
        bq /= 0.04;
        float bsize = max(fwidth(bq.x), fwidth(bq.y));
        vec3 N = normalize(v_nrm);
        vec3 V = -normalize(v_view);
        float ndv = clamp(abs(dot(N, V)), 0.0, 1.0);
        float body = smoothstep(0.15, 0.4, t.a);
        float Ls = mean3(env_map(normalize(v_refl)));
        if (at_night()) Ls *= night.y;
        float fr = 0.04 + 0.96 * pow(1.0 - ndv, 5.0);
        X += moon.w * body * fr * 0.35 * Ls * (0.4 + 0.6 * lit);
        vec2 cell = floor(bq);
        float h = hash3(vec3(cell, 1.0)).x;
        float upf = 0.35 + 0.65 * smoothstep(-0.2, 0.8, N.y);
        if (h > 1.0 - 0.22 * upf && bsize < 0.9) {
            vec2 o = vec2(hash3(vec3(cell, 2.0)).x, hash3(vec3(cell, 3.0)).x) * 0.4 - 0.2;
            float r = 0.24 + 0.18 * hash3(vec3(cell, 4.0)).x;
            vec2 f = (fract(bq) - 0.5 - o) / r;
            float dd = length(f);
            if (dd < 1.0) {
                float vis = moon.w * body * (1.0 - smoothstep(0.45, 0.9, bsize));
                float hl = 1.0 - smoothstep(0.0, 0.6, length(f - vec2(-0.3, 0.3)));
                X = X * (1.0 - 0.35 * vis * smoothstep(0.6, 1.0, dd)) + vis * hl * (0.1 + 0.2 * lit);
            }
        }
    }

    // 8. Fog.
    if (at_draw(fog_colour.w) > 0.5) {
        float f = min(fog_amount(fog, v_w), 1.0);
        X = X * (1.0 - f) + fog_colour.rgb * f * (1.0 - keep);
    }

    // 9. Premultiplied output.
    vec4 o = vec4(X, 1.0 - keep);
    if (opacity < 1.0) o *= opacity;
    out_colour = o;
#ifdef Q9_DEPTH_TARGET
    out_depth = vec4(gl_FragCoord.z, 0.0, 0.0, 0.0);
#endif
}
