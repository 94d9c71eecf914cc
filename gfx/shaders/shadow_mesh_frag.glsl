#version 450
// The prop shadow caster: as shadow_frag, with the texture's cut-out holes
// (gate.y above 0.5) left open.

layout(set = 2, binding = 0) uniform sampler2D tex;
layout(set = 3, binding = 0) uniform ShadowCasterUniforms {
    vec4 gate;
};

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_colour;

void main() {
    if (gate.y > 0.5 && texture(tex, v_uv).a * v_color.a * 1.9921875 < 0.5) discard;
    out_colour = vec4(2.0 * gate.x + clamp(gl_FragCoord.z, 0.0, 0.99999), 0.0, 0.0, 0.0);
}
