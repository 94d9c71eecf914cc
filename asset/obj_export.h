// Wavefront OBJ export of a decoded model, for inspection in other tools:
// the model with vertex colours, a material file and one PNG per texture.
#pragma once

#include <string>

#include "asset/model.h"

namespace q9asset {

// Writes, in `folder`, base + "_tex<i>.png" for every texture whose level 0
// holds RGBA pixels (a compressed level 0 writes no picture, though its
// material still names the file), base + ".mtl" and base + ".obj". Paths are
// UTF-8 text. False at the first texture without levels or whose picture
// cannot be written, or when the material or model file cannot be written
// (each file is replaced as one step by the host writer); files written
// before stay.
bool write_obj(const Model& model, const std::string& folder, const std::string& base);

}  // namespace q9asset
