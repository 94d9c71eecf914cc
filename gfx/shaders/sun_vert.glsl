#version 450
// Up to 13 sun sprites without a vertex buffer: vertex i draws corner
// i mod 6 of sprite i / 6; rect and uv hold (left, top, right, bottom).

layout(set = 1, binding = 0) uniform SunVertexUniforms {
    vec4 rect[13];
    vec4 uv[13];
    vec4 rgb[13];
};

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec3 v_rgb;

void main() {
    const vec2 kCorner[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                    vec2(0.0, 1.0));
    int s = min(gl_VertexIndex / 6, 12);
    vec2 c = kCorner[gl_VertexIndex % 6];
    gl_Position = vec4(mix(rect[s].xy, rect[s].zw, c), 0.0, 1.0);
    v_uv = mix(uv[s].xy, uv[s].zw, c);
    v_rgb = rgb[s].rgb;
}
