#include "tests/hd/hd_support.h"

#include "hd/hd_keys.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9test {

void decode_spec(const RasterSpec& spec, Decoded& out) {
    out.bytes = build_raster(spec).bytes;
    std::string err;
    q9asset::decode_raster_ps2(out.bytes, 0, out.gs, out.raster, 0, &err);
}

std::string key_stem(const Decoded& d) {
    q9asset::HdKey key;
    if (!q9asset::hd_key(d.gs, d.raster.header, 0, 1, key, 0)) return "";
    return q9asset::hd_key_name(key);
}

std::vector<uint8_t> test_picture(int w, int h, uint8_t alpha) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(x * 255 / std::max(w - 1, 1));
            p[1] = uint8_t(y * 255 / std::max(h - 1, 1));
            p[2] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 40);
            p[3] = alpha;
        }
    return out;
}

bool magick_write(const std::filesystem::path& out, int w, int h, const std::vector<uint8_t>& rgba,
                  const std::string& format, const std::vector<std::string>& defines) {
    TempDir tmp;
    const std::string raw = tmp.file("in.rgba");
    write_bytes(raw, rgba);
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    std::vector<std::string> argv = {"convert", "-size", std::to_string(w) + "x" + std::to_string(h),
                                     "-depth",  "8",     "rgba:" + raw};
    // PNG24 of a picture with alpha would still carry a tRNS chunk.
    if (format == "PNG24:") argv.insert(argv.end(), {"-alpha", "off"});
    for (const std::string& d : defines) {
        argv.push_back("-define");
        argv.push_back(d);
    }
    argv.push_back(format + out.string());
    return run_tool(argv);
}

std::vector<uint8_t> pillow_rgba(const std::filesystem::path& file, int w, int h) {
    TempDir tmp;
    const std::string raw = tmp.file("out.rgba");
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "with Image.open(sys.argv[1]) as im:\n"
        "    data = im.convert('RGBA').tobytes()\n"
        "open(sys.argv[2], 'wb').write(data)\n";
    if (!run_tool({"/usr/bin/python3", "-c", script, file.string(), raw})) return {};
    std::vector<uint8_t> b = read_bytes(raw);
    if (b.size() != size_t(w) * h * 4) return {};
    return b;
}

std::vector<uint8_t> magick_rgba(const std::filesystem::path& file, int w, int h) {
    TempDir tmp;
    const std::string raw = tmp.file("out.rgba");
    if (!run_tool({"convert", file.string(), "-depth", "8", "rgba:" + raw})) return {};
    std::vector<uint8_t> b = read_bytes(raw);
    if (b.size() != size_t(w) * h * 4) return {};
    return b;
}

std::vector<uint8_t> dds_file(const std::string& fourcc, int w, int h, int mips, const std::vector<uint8_t>& data,
                              uint32_t dxgi, uint32_t red_mask) {
    std::vector<uint8_t> b(fourcc == "DX10" ? 148 : 128, 0);
    auto put = [&](size_t at, uint32_t v) { set_u32(b, at, v); };
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | (mips ? 0x20000 : 0));
    put(12, uint32_t(h));
    put(16, uint32_t(w));
    put(28, uint32_t(mips));
    put(76, 32);
    if (!fourcc.empty()) {
        put(80, 0x4);
        b[84] = uint8_t(fourcc[0]), b[85] = uint8_t(fourcc[1]), b[86] = uint8_t(fourcc[2]), b[87] = uint8_t(fourcc[3]);
        if (fourcc == "DX10") {
            put(128, dxgi);
            put(132, 3);
            put(140, 1);
        }
    } else {
        put(80, 0x40 | 0x1);
        put(88, 32);
        put(92, red_mask);
        put(96, 0x0000FF00);
        put(100, red_mask == 0xFF ? 0x00FF0000 : 0xFF);
        put(104, 0xFF000000);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace q9test
