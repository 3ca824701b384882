#include "engine/render/Texture.h"

namespace engine {

Ref<Texture> Texture::createWithPixels(int width, int height, std::vector<uint8_t> rgba,
                                       bool premultiplied) {
    static uint64_t nextId = 1;
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return nullptr;
    Ref<Texture> t(new Texture());
    t->width_ = width;
    t->height_ = height;
    t->pixels_ = std::move(rgba);
    t->premultiplied_ = premultiplied;
    t->id_ = nextId++;
    return t;
}

void Texture::releaseBackendHandle() {
    if (backendHandle && backendRelease) backendRelease(backendHandle);
    backendHandle = nullptr;
    backendRelease = nullptr;
}

Texture::~Texture() { releaseBackendHandle(); }

}  // namespace engine
