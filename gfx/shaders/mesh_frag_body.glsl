// The scene mesh's fragment stage, shared by mesh_frag and its forms:
//   Q9_DEPTH_TARGET  a second output, the fragment's depth (scene depth)
//   Q9_SUN_SHADOW    darkened by the sun shadow (sun_vp, sun_p, sun_q, map)
// Included after #version, the extension line and the defines.
#include "common.glsl"
#ifdef Q9_SUN_SHADOW
#include "sun_shadow.glsl"
#endif

layout(set = 2, binding = 0) uniform sampler2D tex;
#ifdef Q9_SUN_SHADOW
layout(set = 2, binding = 1) uniform sampler2D sun_shadow_map;
#endif

layout(set = 3, binding = 0) uniform FragmentUniforms {
    vec4 tint;
    vec4 light_dir;
    vec4 params;      // x: simple-mode alpha cut, y: simple shading, z: simple alpha out, w: mode
    vec4 gs;          // x: the GS TEST word, y: textured, z: fog leaves alpha, w: alpha edge
    vec4 fog;         // the game's fog table terms
    vec4 fog_colour;  // w: fog on
    vec4 surf;        // x: bump, y: gloss, z: fade distance, w: bump lift
    vec4 surf_sun;    // xyz: sun direction, w: Fresnel boost
    vec4 surf_eye;    // xyz: eye, w: test picture
    vec4 surf_night;  // x: face shading, y: night colour curve, z: wetness, w: desaturation
#ifdef Q9_SUN_SHADOW
    mat4 sun_vp;
    vec4 sun_p;
    vec4 sun_q;
#endif
};

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 2) in vec3 v_normal;
layout(location = 3) in float v_w;
layout(location = 4) noperspective in vec2 v_line;
layout(location = 5) in vec3 v_wpos;

layout(location = 0) out vec4 out_colour;
#ifdef Q9_DEPTH_TARGET
layout(location = 1) out vec4 out_depth;
#endif

const float kHalf = 0.50196081;  // 128 / 255

// The GS alpha test (TEST register: ATE bit 0, ATST bits 1-3, AREF bits
// 4-11, AFAIL bits 12-13). Only a test whose failure discards is done here.
bool alpha_passes(uint test, float a) {
    if ((test & 1u) == 0u || ((test >> 12) & 3u) != 0u) return true;
    uint atst = (test >> 1) & 7u;
    float aref = float((test >> 4) & 0xFFu);
    switch (atst) {
        case 0u: return false;
        case 1u: return true;
        case 2u: return a < aref;
        case 3u: return a <= aref;
        case 4u: return a == aref;
        case 5u: return a >= aref;
        case 6u: return a > aref;
        default: return a != aref;
    }
}

// The face normal from the world position's derivatives, turned towards
// the eye; zero when the derivatives are degenerate.
vec3 face_normal(vec3 dp1, vec3 dp2, vec3 eye, out bool ok) {
    vec3 n = cross(dp1, dp2);
    ok = length(n) > 1e-14;
    if (!ok) return vec3(0.0);
    n = normalize(n);
    return dot(n, eye - v_wpos) < 0.0 ? -n : n;
}

// The surface term: the colour multiplier m and the sheen.
void surface(vec4 t, out float m, out float sheen) {
    sheen = 0.0;
    m = 1.0;
    vec3 dp1 = dFdx(v_wpos), dp2 = dFdy(v_wpos);
    vec2 du1 = dFdx(v_uv), du2 = dFdy(v_uv);
    vec3 n0 = cross(dp1, dp2);
    if (length(n0) <= 1e-14) return;
    n0 = normalize(n0);
    vec3 v = normalize(surf_eye.xyz - v_wpos);
    vec3 nf = dot(n0, v) < 0.0 ? -n0 : n0;

    float wetm = 1.0, wets = 0.0;
    float ground = 0.0;
    vec4 night = at_draw(surf_night);
    vec4 bump = at_draw(surf);
    if (night.z > 0.0) {
        float wl = luma(t.rgb);
        float wsat = max(max(t.r, t.g), t.b) - min(min(t.r, t.g), t.b);
        ground = smoothstep(0.7, 0.92, nf.y) * (1.0 - smoothstep(0.08, 0.25, wsat)) *
                 (1.0 - smoothstep(0.55, 0.85, wl));
        float w = surf_night.z * ground;
        wetm = mix(1.0, 0.55, w);
        float wnv = clamp(dot(nf, v), 0.0, 1.0);
        wets = w * (0.03 + 0.97 * pow(1.0 - wnv, 4.0));
        float foot = max(length(dp1.xz), length(dp2.xz));
        float fine = 1.0 - smoothstep(0.12, 0.35, foot);
        float pn = 0.7 * value_noise(0.33 * v_wpos.xz, 0.0) +
                   0.3 * mix(0.5, value_noise(1.25 * v_wpos.xz + 17.0, 0.0), fine);
        float edge = 0.03 + 0.25 * smoothstep(0.2, 1.5, foot);
        float cover = mix(smoothstep(0.67 - edge, 0.67 + edge, pn), 0.15, smoothstep(0.6, 1.8, foot));
        float paint = smoothstep(0.45, 0.7, wl);
        float wp = surf_night.z * cover * smoothstep(0.96, 0.995, nf.y) *
                   max(ground / max(smoothstep(0.7, 0.92, nf.y), 0.001), paint);
        wetm = mix(wetm, 0.3, wp);
        wets = mix(wets, 0.3 + 0.7 * pow(1.0 - wnv, 3.0), wp);
    }
    sheen = wets;
    float face = night.x > 0.0 ? 1.0 + surf_night.x * (clamp(dot(nf, surf_sun.xyz), 0.0, 1.0) - 0.45) : 1.0;
    float fade = 1.0 - smoothstep(0.4 * surf.z, surf.z, v_w);
    if ((bump.x <= 0.0 && bump.y <= 0.0) || fade <= 0.0) {
        m = face * wetm;
        return;
    }
    vec3 p2 = cross(dp2, n0);
    vec3 p1 = cross(n0, dp1);
    vec3 T = p2 * du1.x + p1 * du2.x;
    vec3 B = p2 * du1.y + p1 * du2.y;
    float tb = max(dot(T, T), dot(B, B));
    vec3 n = nf;
    vec3 l = surf_sun.xyz;
    float nl0 = dot(nf, l);
    float lit = smoothstep(-0.05, 0.3, nl0);
    if (tb <= 0.0) {
        m = face * wetm;
    } else {
        T /= sqrt(tb);
        B /= sqrt(tb);
        vec2 size = vec2(textureSize(tex, 0));
        float rho = max(length(du1 * size), length(du2 * size));
        float lod = clamp(log2(max(rho, 0.000001)) + 1.0, 0.0, float(textureQueryLevels(tex) - 1));
        vec2 e = exp2(lod) / size;
        float lx = luma(textureLod(tex, v_uv + vec2(e.x, 0.0), lod).rgb) -
                   luma(textureLod(tex, v_uv - vec2(e.x, 0.0), lod).rgb);
        float ly = luma(textureLod(tex, v_uv + vec2(0.0, e.y), lod).rgb) -
                   luma(textureLod(tex, v_uv - vec2(0.0, e.y), lod).rgb);
        vec2 g = vec2(lx, ly) * 0.5 * surf.x * fade;
        n = normalize(nf - T * g.x - B * g.y);
        float d = (dot(n, l) - nl0) * lit + surf.w * (n.y - nf.y);
        m = clamp(1.0 + d, 0.6, 1.4) * face * wetm;
    }
    if (bump.y > 0.0) {
        float lum = luma(t.rgb);
        float sat = max(max(t.r, t.g), t.b) - min(min(t.r, t.g), t.b);
        float grey = 1.0 - smoothstep(0.06, 0.2, sat);
        float road = grey * smoothstep(0.03, 0.1, lum) * (1.0 - smoothstep(0.35, 0.65, lum)) *
                     smoothstep(0.75, 0.95, nf.y);
        float metal = 0.5 * grey * smoothstep(0.35, 0.6, lum) * (1.0 - smoothstep(0.3, 0.6, abs(nf.y)));
        float gloss = max(road, metal);
        vec3 h = normalize(l + v);
        float nv = clamp(dot(n, v), 0.0, 1.0);
        float lobe = pow(max(dot(n, h), 0.0), mix(12.0, 48.0, gloss));
        float fres = 1.0 + surf_sun.w * pow(1.0 - nv, 4.0);
        sheen = wets + surf.y * gloss * lobe * fres * lit * fade;
    }
}

void write_depth(bool on) {
#ifdef Q9_DEPTH_TARGET
    out_depth = vec4(on ? gl_FragCoord.z : 0.0, 0.0, 0.0, 0.0);
#endif
}

void main() {
    vec4 t = texture(tex, v_uv);
    bool depth_on = at_draw(light_dir.w) < -0.5;
    vec4 mode = at_draw(params);
    vec4 test = at_draw(gs);
    vec4 night = at_draw(surf_night);
    bool fog_on = at_draw(fog_colour.w) > 0.5;

    // Screen-space lines.
    if (mode.w > 3.5) {
        float coverage = clamp(v_line.y + 0.5 - abs(v_line.x), 0.0, 1.0);
        vec3 c = min(v_color.rgb * kHalf, vec3(1.0)) * v_normal.x;
        float f = fog_on ? fog_amount(fog, v_w) : 0.0;
        out_colour = vec4(c * coverage * (1.0 - f), coverage * (1.0 - f));
        write_depth(depth_on);
        return;
    }

    // Simple mode.
    if (mode.w <= 0.5) {
        vec4 c = v_color * tint * t;
        if (c.a < params.x) discard;
        vec3 n = dot(v_normal, v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0);
        vec3 rgb = c.rgb * mix(1.0, 0.45 + 0.55 * abs(dot(n, light_dir.xyz)), params.y);
        out_colour = vec4(rgb, mode.z > 0.5 ? c.a : 0.0);
        write_depth(depth_on);
        return;
    }

    // PS2 mode.
    if (test.w > 0.0) t.a = clamp((t.a - gs.w) / max(fwidth(t.a), 1.0 / 64.0) + 0.5, 0.0, 1.0);
    vec3 vc = v_color.rgb;
    if (night.y > 0.0) {
        float vl = luma(vc);
        if (vl > 0.0001) vc *= 0.5 * pow(vl / 0.5, 1.0 - surf_night.y) / vl;
    }
    vec3 rgb;
    float a;
    if (test.y > 0.5) {
        rgb = min(t.rgb * vc, vec3(1.0));
        a = floor(t.a * 128.0 * v_color.a);
    } else {
        rgb = min(vc * kHalf, vec3(1.0));
        a = floor(v_color.a * 128.0);
    }
    if (night.w > 0.0) rgb = mix(rgb, luma(rgb) * vec3(0.96, 0.98, 1.02), surf_night.w);
    if (!alpha_passes(uint(test.x), a)) discard;
    float alpha = at_draw(tint.w) >= 0.0 ? tint.w : a / 128.0;

    float sheen = 0.0;
    if (at_draw(surf.x) > 0.0 || at_draw(surf.y) > 0.0 || night.z > 0.0) {
        float m;
        surface(t, m, sheen);
        if (at_draw(surf_eye.w) > 0.5)
            rgb = vec3(0.25 + 0.5 * (m - 1.0), 0.25, 0.25 + 0.5 * sheen);
        else
            rgb = min(rgb * m, vec3(1.0));
    }

#ifdef Q9_SUN_SHADOW
    {
        bool ok;
        vec3 nv = face_normal(dFdx(v_wpos), dFdy(v_wpos), surf_eye.xyz, ok);
        float up = smoothstep(0.55, 0.8, nv.y);
        float sh = 0.0;
        if (up > 0.0) sh = up * sun_shadow_amount(sun_shadow_map, (sun_vp * vec4(v_wpos, 1.0)).xyz, at_draw(sun_p));
        if (at_draw(sun_p.w) >= 0.0) {
            float lo = 1.0 - sun_p.w;
            float m = mix(1.0, clamp(lo * sun_q.x / max(luma(vc), 0.001), lo, 1.0), sh);
            rgb *= m;
            if (test.z <= 0.5) alpha *= m;
            sheen *= m;
        } else {
            // Test pictures: the shadow amount alone, or over the picture.
            rgb = at_draw(sun_p.w) < -1.5 ? vec3(sh) : mix(rgb, vec3(1.0, 0.0, 1.0), sh);
        }
    }
#endif

    if (fog_on && mode.w < 1.5) {
        float f = fog_amount(fog, v_w);
        rgb = mix(rgb, fog_colour.rgb, f);
        if (test.z <= 0.5) alpha *= 1.0 - f;
        sheen *= 1.0 - f;
    }
    alpha += sheen;
    if (at_draw(light_dir.w) > 0.5 && test.z < 0.5) alpha = 1.0;
    out_colour = vec4(rgb, alpha);
    write_depth(depth_on);
}
