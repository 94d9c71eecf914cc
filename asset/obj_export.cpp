/*
 * Writes a model as text and pictures in three stages: the PNGs, the material file that names
 * them, then the geometry. Texture numbers tie the stages together, since the same index forms the
 * picture name, the material name and the usemtl line. Geometry text collects in one buffer that
 * goes to the file in pieces, and the file is published only after every write has succeeded.
 */
#include "asset/obj_export.h"

#include <charconv>

#include "asset/host_file.h"
#include "asset/png.h"
#include "asset/utf8_clean.h"

namespace q9asset {

namespace {

// Fixed-point text of v with `digits` decimals, whatever the C locale says.
void put_fixed(std::string& line, double v, int digits) {
    // Room for any finite float: the largest has 39 digits before the point, plus a sign, the
    // point and at most 5 decimals here.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    line.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

void put_uint(std::string& line, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    line.append(buf, r.ptr);
}

}  // namespace

bool write_obj(const Model& model, const std::string& folder, const std::string& base) {
    const std::string stem = folder + "/" + base;

    for (size_t i = 0; i < model.textures.size(); ++i) {
        const Model::Texture& tex = model.textures[i];
        if (tex.levels.empty()) return false;
        const Image& level = tex.levels[0];
        if (level.format != kImageRgba) continue;
        // Pixels short of the stated size cannot be written without reading
        // past them.
        if (level.width < 0 || level.height < 0 || level.rgba.size() < size_t(level.width) * size_t(level.height) * 4)
            return false;
        if (!write_png_rgba(stem + "_tex" + std::to_string(i) + ".png", level.width, level.height, level.rgba.data()))
            return false;
    }

    std::string text = "newmtl untextured\nKd 1 1 1\n";
    for (size_t i = 0; i < model.textures.size(); ++i) {
        std::string n = std::to_string(i);
        // Skipped pictures get a material too, so every texture index a draw may use has its name
        // defined.
        text += "newmtl tex" + n + "\nKd 1 1 1\nmap_Kd " + base + "_tex" + n + ".png\n";
    }
    if (!write_host_file(utf8_clean_path(stem + ".mtl"), text.data(), text.size(), false)) return false;

    NewFile obj;
    if (!obj.create(utf8_clean_path(stem + ".obj"))) return false;
    std::string line = "mtllib " + base + ".mtl\n";
    bool written = true;
    auto flush = [&] {
        if (line.size() >= (1u << 16)) {
            // After a failed write the && skips all later ones, while the buffer is still emptied
            // and so stays small.
            written = written && obj.write(line);
            line.clear();
        }
    };
    for (const Vertex& v : model.vertices) {
        line += "v ";
        for (int k = 0; k < 3; ++k) put_fixed(line, v.pos[k], 5), line += ' ';
        for (int k = 0; k < 3; ++k) {
            // Colour follows the position on the same line, scaled to 0..1: 128 becomes 0.502.
            // Alpha is not written.
            put_fixed(line, v.colour[k] / 255.0, 3);
            line += k < 2 ? ' ' : '\n';
        }
        flush();
    }
    for (const Vertex& v : model.vertices) {
        line += "vt ";
        put_fixed(line, v.u, 5);
        line += ' ';
        put_fixed(line, 1.0f - v.v, 5);  // OBJ counts v from the bottom
        line += '\n';
        flush();
    }
    for (const Vertex& v : model.vertices) {
        line += "vn ";
        for (int k = 0; k < 3; ++k) {
            put_fixed(line, v.normal[k], 4);
            line += k < 2 ? ' ' : '\n';
        }
        flush();
    }
    const size_t index_count = model.indices.size();
    for (const DrawRange& d : model.draws) {
        line += "g " + d.name + "\nusemtl ";
        line += d.texture < 0 ? std::string("untextured") : "tex" + std::to_string(d.texture);
        line += '\n';
        // Whole triangles only: a count of 7 gives 2.
        for (uint32_t k = 0; k < d.count / 3; ++k) {
            // Widened before adding, so a large first cannot wrap around 32 bits and pass the test
            // below.
            size_t at = size_t(d.first) + size_t(k) * 3;
            if (at + 3 > index_count) break;  // a range reaching past the index list
            line += 'f';
            for (int j = 0; j < 3; ++j) {
                // One number serves position, texture coordinate and normal, because the three
                // loops above each write one line per vertex in the same order. Index 0 becomes
                // 1/1/1.
                uint32_t n = model.indices[at + j] + 1u;  // OBJ counts from 1
                line += ' ';
                put_uint(line, n);
                line += '/';
                put_uint(line, n);
                line += '/';
                put_uint(line, n);
            }
            line += '\n';
            flush();
        }
    }
    // The buffer still holds the last text, below the 64 KiB that flush waits for.
    return written && obj.write(line) && obj.publish(Publish::replace, false);
}

}  // namespace q9asset
