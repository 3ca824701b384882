// PNG images as the engine decodes them; a decoded image has the size it claims,
// the size the load-time check (which decodes nothing) reads from it.
#include <cstdlib>

#include "engine/assets/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string err;
    auto img = engine::decodePng({reinterpret_cast<const char*>(data), size}, &err);
    if (img && img->rgba.size() != size_t(img->width) * size_t(img->height) * 4) std::abort();
    auto checked = engine::checkPng({reinterpret_cast<const char*>(data), size}, &err);
    if (img && checked && (checked->width != img->width || checked->height != img->height))
        std::abort();
    return 0;
}
