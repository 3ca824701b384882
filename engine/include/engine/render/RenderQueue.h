// The per-frame list of draw calls that the scene graph builds and a render
// backend rasterizes. Positions are in design space (origin bottom left, y up);
// texture coordinates are normalised, v = 0 at the top row of the image.
// Depends on: base, Texture.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/Math.h"
#include "engine/render/Texture.h"

namespace engine {

struct Vertex {
    float x = 0, y = 0;
    Color4B color;
    float u = 0, v = 0;
};

struct DrawCommand {
    enum class Kind { Triangles, PushClip, PopClip };
    Kind kind = Kind::Triangles;
    Texture* texture = nullptr;  // null draws untextured (solid colour) triangles
    uint32_t firstIndex = 0, indexCount = 0;
    Rect clip;  // PushClip: rectangle in design space (already intersected with the outer clip)
};

class RenderQueue {
public:
    void clear();
    // Two triangles: v[0] bottom-left, v[1] bottom-right, v[2] top-right, v[3] top-left.
    void addQuad(Texture* texture, const Vertex v[4]);
    // Arbitrary triangles; indices refer to `verts`.
    void addTriangles(Texture* texture, const Vertex* verts, size_t nverts, const int* indices,
                      size_t nindices);
    void pushClip(const Rect& designRect);
    void popClip();

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<int>& indices() const { return indices_; }
    const std::vector<DrawCommand>& commands() const { return commands_; }
    size_t quadCount() const { return quads_; }

private:
    std::vector<Vertex> vertices_;
    std::vector<int> indices_;
    std::vector<DrawCommand> commands_;
    std::vector<Rect> clipStack_;
    size_t quads_ = 0;
};

// A render backend: turns a queue into pixels.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Draws one frame. designSize is the space the queue is in (stretched to the output).
    virtual void render(const RenderQueue& queue, const Size& designSize, Color4B clear) = 0;
    // Writes the last rendered frame as PNG. False (and a log line) on failure.
    virtual bool saveScreenshot(const std::string& path) = 0;
};

}  // namespace engine
