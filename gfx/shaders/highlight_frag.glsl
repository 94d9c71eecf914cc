#version 450
// A flat colour with alpha 0: with MAX blending it raises the picture to at
// least that colour; with DST_ALPHA / ONE it adds the colour weighted by the
// specular amount the mesh shaders left in the target's alpha.

layout(set = 3, binding = 0) uniform SpecularUniforms {
    vec4 colour;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() { out_colour = vec4(colour.xyz, 0.0); }
