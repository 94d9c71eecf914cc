// Resampling helpers of the bloom passes. Included after #version.

// A cubic B-spline sample from four bilinear taps.
vec4 sample_bspline(sampler2D s, vec2 uv) {
    vec2 size = vec2(textureSize(s, 0));
    vec2 p = uv * size - 0.5;
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 f2 = f * f, f3 = f2 * f;
    vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
    vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
    vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
    vec2 w3 = f3 / 6.0;
    vec2 g0 = w0 + w1, g1 = w2 + w3;
    vec2 h0 = (i - 0.5 + w1 / g0) / size;
    vec2 h1 = (i + 1.5 + w3 / g1) / size;
    return g0.y * (g0.x * texture(s, vec2(h0.x, h0.y)) + g1.x * texture(s, vec2(h1.x, h0.y))) +
           g1.y * (g0.x * texture(s, vec2(h0.x, h1.y)) + g1.x * texture(s, vec2(h1.x, h1.y)));
}

// A Catmull-Rom upscale sharpened by amount, held inside the 2 x 2
// neighbourhood so that it never rings past the source's own values.
vec4 sample_catmull(sampler2D s, vec2 uv, float amount) {
    vec2 size = vec2(textureSize(s, 0));
    vec2 p = uv * size - 0.5;
    vec2 i = floor(p);
    vec2 f = p - i;
    vec4 sum = vec4(0.0);
    vec4 lo = vec4(1e30), hi = vec4(-1e30);
    for (int y = -1; y <= 2; ++y) {
        float fy = abs(float(y) - f.y);
        float wy = fy < 1.0 ? 1.5 * fy * fy * fy - 2.5 * fy * fy + 1.0
                            : -0.5 * fy * fy * fy + 2.5 * fy * fy - 4.0 * fy + 2.0;
        for (int x = -1; x <= 2; ++x) {
            float fx = abs(float(x) - f.x);
            float wx = fx < 1.0 ? 1.5 * fx * fx * fx - 2.5 * fx * fx + 1.0
                                : -0.5 * fx * fx * fx + 2.5 * fx * fx - 4.0 * fx + 2.0;
            vec4 t = texelFetch(s, clamp(ivec2(i) + ivec2(x, y), ivec2(0), ivec2(size) - 1), 0);
            sum += t * wx * wy;
            if (x >= 0 && x <= 1 && y >= 0 && y <= 1) {
                lo = min(lo, t);
                hi = max(hi, t);
            }
        }
    }
    vec4 smooth_ = texture(s, uv);
    return clamp(mix(smooth_, sum, amount), lo, hi);
}

// A box-filtered downscale: four bilinear taps half a source texel apart.
vec4 sample_box(sampler2D s, vec2 uv) {
    vec2 e = 0.5 / vec2(textureSize(s, 0));
    return 0.25 * (texture(s, uv + vec2(-e.x, -e.y)) + texture(s, uv + vec2(e.x, -e.y)) +
                   texture(s, uv + vec2(-e.x, e.y)) + texture(s, uv + vec2(e.x, e.y)));
}
