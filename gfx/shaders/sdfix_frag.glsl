#version 450
// Scene-depth repair: where the depth and its eight neighbours (at offsets
// a.xy) spread by more than a.z times their maximum, the maximum (a.w above
// 0.5) or whichever of maximum and minimum lies nearer the pixel's own depth.

layout(set = 2, binding = 0) uniform sampler2D depth;
layout(set = 3, binding = 0) uniform FixUniforms {
    vec4 a;
};

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    float d = texture(depth, v_uv).r;
    float lo = d, hi = d;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            if (x == 0 && y == 0) continue;
            float s = texture(depth, v_uv + vec2(x, y) * a.xy).r;
            lo = min(lo, s);
            hi = max(hi, s);
        }
    float r = d;
    if (hi - lo > a.z * hi) r = a.w > 0.5 ? hi : (abs(hi - d) <= abs(d - lo) ? hi : lo);
    out_colour = vec4(r, 0.0, 0.0, 1.0);
}
