#include "engine/render/RenderQueue.h"

namespace engine {

void RenderQueue::clear() {
    vertices_.clear();
    indices_.clear();
    commands_.clear();
    clipStack_.clear();
    quads_ = 0;
}

void RenderQueue::addTriangles(Texture* texture, const Vertex* verts, size_t nverts,
                               const int* indices, size_t nindices) {
    if (nindices == 0) return;
    int base = int(vertices_.size());
    vertices_.insert(vertices_.end(), verts, verts + nverts);
    // Merge into the previous call when it uses the same texture: fewer draw calls.
    if (commands_.empty() || commands_.back().kind != DrawCommand::Kind::Triangles ||
        commands_.back().texture != texture) {
        DrawCommand c;
        c.texture = texture;
        c.firstIndex = uint32_t(indices_.size());
        commands_.push_back(c);
    }
    for (size_t i = 0; i < nindices; ++i) indices_.push_back(base + indices[i]);
    commands_.back().indexCount += uint32_t(nindices);
}

void RenderQueue::addQuad(Texture* texture, const Vertex v[4]) {
    // A fully transparent quad changes no pixel (a faded-out cover would otherwise
    // be blended over the whole screen every frame). Premultiplied texels under a
    // vertex of zero alpha but some colour still add light: those are kept.
    const bool premul = texture && texture->hasPremultipliedAlpha();
    bool invisible = true;
    for (int i = 0; i < 4 && invisible; ++i) {
        const Color4B& c = v[i].color;
        invisible = c.a == 0 && (!premul || (c.r == 0 && c.g == 0 && c.b == 0));
    }
    if (invisible) return;
    static const int idx[6] = {0, 1, 2, 0, 2, 3};
    addTriangles(texture, v, 4, idx, 6);
    ++quads_;
}

void RenderQueue::pushClip(const Rect& r) {
    Rect clip = clipStack_.empty() ? r : clipStack_.back().intersection(r);
    clipStack_.push_back(clip);
    DrawCommand c;
    c.kind = DrawCommand::Kind::PushClip;
    c.clip = clip;
    commands_.push_back(c);
}

void RenderQueue::popClip() {
    if (clipStack_.empty()) return;
    clipStack_.pop_back();
    DrawCommand c;
    c.kind = DrawCommand::Kind::PopClip;
    if (!clipStack_.empty()) c.clip = clipStack_.back();
    commands_.push_back(c);
}

}  // namespace engine
