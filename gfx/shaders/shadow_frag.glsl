#version 450
// The sun-shadow caster: the depth in the fraction and twice the gate
// (the caster's opacity class) in the integer part of one R32F texel.

layout(set = 3, binding = 0) uniform ShadowCasterUniforms {
    vec4 gate;
};

layout(location = 0) out vec4 out_colour;

void main() { out_colour = vec4(2.0 * gate.x + clamp(gl_FragCoord.z, 0.0, 0.99999), 0.0, 0.0, 0.0); }
