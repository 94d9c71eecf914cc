#version 450
// A sun sprite at PS2 intensity (doubled), optionally dimmed by the
// occlusion target's centre sample at mip level p.x.

layout(set = 2, binding = 0) uniform sampler2D tex;
layout(set = 2, binding = 1) uniform sampler2D occ;
layout(set = 3, binding = 0) uniform SunFragmentUniforms {
    vec4 p;
};

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_rgb;
layout(location = 0) out vec4 out_colour;

void main() {
    vec3 c = min(texture(tex, v_uv).rgb * v_rgb * 1.9921875, vec3(1.0));
    if (p.y > 0.5) c *= textureLod(occ, vec2(0.5), p.x).r;
    out_colour = vec4(c, 0.0);
}
