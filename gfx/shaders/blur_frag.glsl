#version 450
// The radial and motion blurs' passes, by mode round(a.x).

layout(set = 2, binding = 0) uniform sampler2D src;
layout(set = 2, binding = 1) uniform sampler2D mask;
layout(set = 3, binding = 0) uniform BlurUniforms {
    vec4 a;
    vec4 b;
    vec4 c;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    int mode = int(round(a.x));
    vec4 s = texture(src, v_uv);
    if (mode == 0) {
        vec2 d = v_uv - b.xy;
        float v = d.y > 0.0 ? d.y / b.w : (a.w > 0.5 ? -d.y / b.w : 0.0);
        float alpha = c.w > 0.5 ? texture(mask, vec2(abs(d.x) / b.z, v)).a : 1.0;
        out_colour = vec4(min(s.rgb * c.z, vec3(1.0)), alpha);
    } else if (mode == 1) {
        vec4 t = texture(src, v_uv + (b.xy - v_uv) * c.xy);
        out_colour = vec4(min((0.5 * s.rgb + 0.5 * t.rgb) * c.z, vec3(1.0)), s.a);
    } else {
        out_colour = vec4(min(s.rgb * a.z, vec3(1.0)), s.a * a.y);
    }
}
