#version 450
// The car's vertex stage: crash deformation by zones, the game's spherical
// harmonics lighting with a Fresnel alpha, in GS bytes (128 = full).

layout(set = 1, binding = 0) uniform CarVertexUniforms {
    mat4 view_proj;
    mat4 model;
    mat4 light;
    mat4 sh;
    vec4 eye;
    vec4 view_dir;
    vec4 base;
    vec4 full;
    mat4 zone[8];
    vec4 deform;  // x: zones in use
};

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 4) in uvec2 a_word;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_colour;
layout(location = 2) out vec3 v_refl;
layout(location = 3) out float v_w;
layout(location = 4) out vec3 v_nrm;
layout(location = 5) out vec3 v_view;
layout(location = 6) out vec3 v_part;
layout(location = 7) out vec3 v_pnrm;

// The zone a deformation word names, or -1: k = ((974 + u) AND 1023) - 974
// must be a non-negative multiple of 4 below the zone count.
int zone_of(uint u) {
    int k = int((974u + u) & 1023u) - 974;
    if (k < 0 || (k & 3) != 0 || float(k / 4) >= deform.x) return -1;
    return k / 4;
}

float gs_byte(float x) { return float(int(x) & 255); }

// A uniform as the branches it steers read it: the same as mesh_vert's.
float at_draw(float u) { return u + float(gl_InstanceIndex); }

void main() {
    vec3 pos = a_position;
    vec3 nrm = a_normal;
    if (at_draw(deform.x) > 0.0) {
        mat4 share = mat4(0.0);
        float kept = 1.0;
        for (int i = 0; i < 2; ++i) {
            uint u = a_word[i];
            int z = zone_of(u);
            if (z < 0) continue;
            float w = float(u) / 65535.0;
            share += zone[z] * w;
            kept -= w;
        }
        pos = (share * vec4(a_position, 1.0)).xyz + a_position * kept;
        nrm = mat3(share) * a_normal + a_normal * kept;
    }
    vec4 wpos = model * vec4(pos, 1.0);
    vec4 clip = view_proj * wpos;
    gl_Position = clip;
    v_w = clip.w;
    v_uv = a_uv;

    vec4 nl = vec4(mat3(light) * nrm, 1.0);
    float e = dot(nl, sh * nl) + view_dir.w * (dot(nrm, nrm) - 1.0);
    vec3 n = mat3(model) * nrm;
    float f = abs(dot(n, view_dir.xyz));
    float fres = 2.0 * f - f * f;
    vec3 rgb = base.rgb + (full.rgb - base.rgb) * e;
    float alpha = max(0.0, full.w) - fres * (full.w - base.w);
    v_colour = vec4(gs_byte(rgb.r), gs_byte(rgb.g), gs_byte(rgb.b), gs_byte(alpha));

    vec3 d = wpos.xyz - eye.xyz;
    v_refl = d - 2.0 * dot(n, d) * n;
    v_nrm = n;
    v_view = d;
    v_part = pos;
    v_pnrm = nrm;
}
