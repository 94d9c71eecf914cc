#version 450
// A headlight's pool of light on the road: a cone across (v_uv.x) and a
// throw along (v_uv.y), tinting the scene pixel by the vertex colour.

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 3, binding = 0) uniform LightUniforms {
    vec4 shape;  // x: spread growth, y: reach, z: pool strength, w: throw strength
};

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 2) in vec3 v_normal;
layout(location = 0) out vec4 out_colour;

void main() {
    float d = v_uv.y;
    if (d <= 0.0) discard;
    float w = max(v_normal.x, 0.1) + d * shape.x;
    float spread = abs(v_uv.x) / w;
    float cone = 1.0 - smoothstep(0.4, 1.0, spread);
    float hot = 1.0 - smoothstep(0.0, 0.7, spread);
    float r = d / shape.y;
    float pool = smoothstep(0.0, 0.03, r) / (1.0 + 60.0 * r * r);
    float throw_ = smoothstep(0.02, 0.12, r) * (1.0 - smoothstep(0.45, 1.0, r)) / (1.0 + 3.0 * r);
    float L = cone * (shape.z * pool * (0.55 + 0.45 * hot) + shape.w * throw_ * hot);
    float f = max(max(v_color.r, v_color.g), v_color.b);
    float alpha = (1.0 - exp(-L)) * f;
    if (alpha < 1.0 / 1024.0) discard;
    vec3 scene = texelFetch(src, clamp(ivec2(gl_FragCoord.xy), ivec2(0), textureSize(src, 0) - 1), 0).rgb;
    out_colour = vec4(scene * v_color.rgb / max(f, 0.001), alpha);
}
