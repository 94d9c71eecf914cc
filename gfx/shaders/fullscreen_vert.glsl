#version 450
// One triangle that covers the screen, without a vertex buffer; v_uv runs
// 0 .. 1 from the top left, so (0, 0) is the first pixel of a read-back.

layout(location = 0) out vec2 v_uv;

void main() {
    vec2 p = vec2(float((gl_VertexIndex * 2) & 2), float(gl_VertexIndex & 2));
    v_uv = p;
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
