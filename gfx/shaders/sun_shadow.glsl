// The sun-shadow amount of a clip point c in the sun's map (x, y across the
// map in -1 .. 1, z the point's depth), with p = (map size n in texels, depth
// scale, wide filter above 0.5, -). A texel keeps an opacity in its even part
// and a depth in the rest. Included after #version and common.glsl.

float shadow_texel(float v, float z, float scale) {
    float k = floor(v / 2.0);
    float dz = (z - (v - 2.0 * k)) * scale;
    return k / 255.0 * (dz >= 0.03 ? 1.0 : 0.0) * (1.0 - smoothstep(3.0, 8.0, dz));
}

float shadow_weight(float d, float f, float r) {
    if (d < 0.5 - r) return 1.0 - f;
    if (d > r + 0.5) return f;
    return 1.0;
}

float sun_shadow_amount(sampler2D map, vec3 c, vec4 p) {
    if (abs(c.x) >= 1.0 || abs(c.y) >= 1.0) return 0.0;
    float edge = 1.0 - smoothstep(0.9, 1.0, max(abs(c.x), abs(c.y)));
    float n = p.x;
    vec2 uv = vec2(0.5 * c.x + 0.5, 0.5 - 0.5 * c.y);
    vec2 tt = uv * n - 0.5;
    vec2 b = floor(tt);
    vec2 f = tt - b;
    bool wide = p.z > 0.5;
    float r = wide ? 2.0 : 1.0;
    int gn = wide ? 3 : 2;
    float sum = 0.0;
    for (int gy = 0; gy < gn; ++gy)
        for (int gx = 0; gx < gn; ++gx) {
            vec2 d0 = vec2(2.0 * float(gx) - r, 2.0 * float(gy) - r);
            // Gather order: (x0, y1), (x1, y1), (x1, y0), (x0, y0).
            vec4 g = textureGather(map, (b + d0 + 1.0) / n, 0);
            float t00 = shadow_texel(g.w, c.z, p.y);
            float t10 = shadow_texel(g.z, c.z, p.y);
            float t01 = shadow_texel(g.x, c.z, p.y);
            float t11 = shadow_texel(g.y, c.z, p.y);
            float wx0 = shadow_weight(d0.x, f.x, r), wx1 = shadow_weight(d0.x + 1.0, f.x, r);
            sum += shadow_weight(d0.y, f.y, r) * (wx0 * t00 + wx1 * t10) +
                   shadow_weight(d0.y + 1.0, f.y, r) * (wx0 * t01 + wx1 * t11);
        }
    return sum / ((2.0 * r + 1.0) * (2.0 * r + 1.0)) * edge;
}
