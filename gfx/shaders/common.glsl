// Helpers shared by the renderer's programs. Included after #version.

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// A uniform as the branches it steers read it: lavapipe (Mesa 22) builds the
// program anew for the values of the uniforms that alone decide a branch or a
// loop, at every draw whose uniforms are pushed, and keeps each build (some
// 2 MB a draw, and the time to build it). Adding min(x, 0) of the pixel's
// position, always 0, leaves the value as it is and the branch to the draw.
float at_draw(float u) { return u + min(gl_FragCoord.x, 0.0); }
vec4 at_draw(vec4 u) { return u + min(gl_FragCoord.x, 0.0); }

// pcg3d, the 3 x 32-bit hash of Jarzynski and Olano (all arithmetic wraps).
uvec3 pcg3d(uvec3 v) {
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}

// The hash of a cell: its three floats as signed, then unsigned, integers;
// each component's upper 24 bits scaled to 0 .. 1.
vec3 hash3(vec3 cell) {
    uvec3 h = pcg3d(uvec3(ivec3(cell)));
    return vec3(h >> 8u) * (1.0 / 16777216.0);
}

// The same with a stream: the stream times a fixed odd vector is added to
// the cell first.
vec3 hash3s(vec3 cell, int stream) {
    uvec3 v = uvec3(ivec3(cell)) + uint(stream) * uvec3(2654435769u, 2135587861u, 2246822507u);
    return vec3(pcg3d(v) >> 8u) * (1.0 / 16777216.0);
}

// The 4 x 4 ordered-dither entry of a pixel (rows by y, columns by x).
float dither4(ivec2 p) {
    const float kD[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0,
                                   5.0);
    return kD[(p.y & 3) * 4 + (p.x & 3)];
}

// The game's fog amount of a clip w, from its fog table: fog = (scale,
// offset, table value, value of the first step). 0 for w at most 0 and at
// the table's end (65535).
float fog_amount(vec4 fog, float w) {
    if (w <= 0.0) return 0.0;
    float z = fog.y + fog.x / w;
    if (z >= 65535.0) return 0.0;
    int i = int(floor(max(z, 0.0))) >> 8;
    float v;
    if (i == 0) {
        v = fog.w;
    } else if (i < 12) {
        v = fog.z;
    } else {
        float t = ((1.4 / (0.4 + float(i - 12) / 243.0)) - 1.0) / 2.5;
        t = t < 0.75 ? 1.33333 * t * t : 1.0 - 4.0 * (1.0 - t) * (1.0 - t);
        v = t * fog.z;
    }
    return clamp(floor(128.0 * v + 0.5), 0.0, 255.0) / 128.0;
}

// Value noise over the integer lattice: corner values are the first
// component of the hash of (corner, z), blended with f^2 (3 - 2 f).
float value_noise(vec2 p, float z) {
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash3(vec3(i, z)).x;
    float b = hash3(vec3(i + vec2(1.0, 0.0), z)).x;
    float c = hash3(vec3(i + vec2(0.0, 1.0), z)).x;
    float d = hash3(vec3(i + vec2(1.0, 1.0), z)).x;
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
