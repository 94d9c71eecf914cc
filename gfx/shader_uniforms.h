// The uniform blocks of the embedded shaders as C++ records, field for field
// (std140: every field a float4 or a column-major float4x4), for the code
// that fills them with SDL_PushGPU*UniformData. Their layout is checked
// against the SPIR-V the build embeds.
#pragma once

namespace q9gfx {

// mesh_vert.
struct VertexUniforms {
    float view_proj[16];
    float model[16];
    float eye[4];
    float right[4];
    float sun[4];
    float shade[4];  // x: mode (0 plain, 1 PS2 lit, 2 sky), y: type (3 lines), z, w: specular terms
    float inst[4];   // instance colour (rgb, alpha in bytes) when w is not negative
    float flags[4];  // x: specular off, y: texture scroll
    float line[4];   // xy: target size in pixels, z: width, w: fade distance
};

// mesh_frag and mesh_depth_frag.
struct FragmentUniforms {
    float tint[4];
    float light_dir[4];
    float params[4];  // w: mode (0 simple, 1 PS2, 2 PS2 without fog, 4 lines)
    float gs[4];      // x: the GS TEST word, y: textured, z: fog leaves alpha, w: alpha edge
    float fog[4];
    float fog_colour[4];
    float surf[4];
    float surf_sun[4];
    float surf_eye[4];
    float surf_night[4];
};

// mesh_shadow_frag and mesh_shadow_depth_frag.
struct ShadowFragmentUniforms {
    FragmentUniforms mesh;
    float sun_vp[16];
    float sun_p[4];
    float sun_q[4];
};

// car_vert.
struct CarVertexUniforms {
    float view_proj[16];
    float model[16];
    float light[16];
    float sh[16];
    float eye[4];
    float view_dir[4];
    float base[4];
    float full[4];
    float zone[8][16];
    float deform[4];
};

// car_frag and car_depth_frag.
struct CarFragmentUniforms {
    float env_colour[4];
    float mode[4];
    float to_sun[4];
    float sun_colour[4];  // w: door fade; negative: the opacity of the whole car
    float fog[4];
    float fog_colour[4];
    float refl[4];
    float look0[4];
    float look1[4];
    float look2[4];
    float look3[4];
    float paint[4];
    float paint2[4];
    float night[4];
    float moon[4];  // w: wetness
    float paint3[4];
    float paint4[4];
};

struct SpecularUniforms {
    float colour[4];
};

struct PresentUniforms {
    float scale[4];  // x: the frame's colour scale, y: the dither strength
};

struct SunVertexUniforms {
    float rect[13][4];
    float uv[13][4];
    float rgb[13][4];
};

struct SunFragmentUniforms {
    float p[4];
};

struct BlurUniforms {
    float a[4];
    float b[4];
    float c[4];
};

// post_frag and post_lean_frag.
struct PostUniforms {
    float a[4];
    float b[4];
    float c[4];
};

struct LightUniforms {
    float shape[4];
};

// shadow_frag and shadow_mesh_frag.
struct ShadowCasterUniforms {
    float gate[4];
};

// dof_frag.
struct DofUniforms {
    float a[4];
    float b[4];
    float c[4];
    float d[4];
    float e[4];
};

// ao_frag.
struct AoUniforms {
    float inv[16];
    float vp[16];
    float a[4];
    float b[4];
    float right[4];
    float eye[4];
};

// sdfix_frag.
struct FixUniforms {
    float a[4];
};

// night_frag.
struct NightUniforms {
    float inv[16];
    float a[4];  // mode, saturation, gamma, scale
    float tint[4];
    float sky[4];
    float zenith[4];
    float horizon[4];
    float moon[4];
    float moon_col[4];
    float eye[4];  // w: the share of the day colour kept
};

// emissive_frag.
struct EmissiveUniforms {
    float a[4];
    float b[4];
    float c[4];
    float d[4];
};

// beam_frag.
struct BeamUniforms {
    float inv[16];
    float eye[4];
    float shape[4];
    float core[4];
    float range[4];
    float tint[4];
    float tun[4];
    float lpos[8][4];
    float ldir[8][4];
    float sun_vp[16];
    float sun_p[4];
    float sshape[4];
    float srange[4];
    float spos[32][4];
    float scol[32][4];
    float bshape[4];
    float bpos[16][4];
    float bdir[16][4];
};

// motion_frag.
struct MotionUniforms {
    float vp[16];
    float inv[16];
    float rm[3][4];
    float rp[3][4];
    float eye[4];
    float cam[4];
    float a[4];
    float b[4];
    float c[4];
    float bx[48][4];
};

// drops_frag.
struct DropUniforms {
    float a[4];
    float g[4];
    float tint[4];
    float d[24][4];
};

}  // namespace q9gfx
