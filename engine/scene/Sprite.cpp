/*
 * Draws a node as one textured rectangle: a frame names part of a texture, and the quad stretches
 * that part over the node's content size. The create functions that take a picture lead to
 * setSpriteFrame(), which takes the size from the frame; draw() then hands both to
 * addTexturedQuad(), which the armature display in engine/skeleton uses as well. A name with no
 * frame shows the missing marker.
 */
#include "engine/scene/Sprite.h"

#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"

namespace engine {

Ref<SpriteFrame> SpriteFrame::create(Texture* texture, const Rect& rect) {
    if (!texture) return nullptr;
    Ref<SpriteFrame> f(new SpriteFrame());
    f->texture_ = texture;
    f->rect_ = rect;
    return f;
}

Sprite::Sprite() { anchor_ = Vec2(0.5f, 0.5f); }

Ref<Sprite> Sprite::create() {
    Ref<Sprite> s(new Sprite());
    if (!s->init()) return nullptr;
    return s;
}

Ref<Sprite> Sprite::create(const std::string& file) {
    return createWithTexture(TextureCache::getInstance()->addImage(file));
}

Ref<Sprite> Sprite::create(const std::string& file, const Rect& rect) {
    return createWithTexture(TextureCache::getInstance()->addImage(file), rect);
}

Ref<Sprite> Sprite::createWithTexture(Texture* t) {
    if (!t) return nullptr;
    return createWithTexture(t, Rect(0, 0, t->getContentSize().width, t->getContentSize().height));
}

Ref<Sprite> Sprite::createWithTexture(Texture* t, const Rect& rect) {
    auto s = create();
    if (!s || !t) return nullptr;
    s->setSpriteFrame(SpriteFrame::create(t, rect));
    return s;
}

Ref<Sprite> Sprite::createWithSpriteFrame(SpriteFrame* f) {
    auto s = create();
    if (!s) return nullptr;
    s->setSpriteFrame(f);
    return s;
}

// An unknown name still gives a sprite, one that shows the marker; createWithTexture() gives null
// for a null texture.
Ref<Sprite> Sprite::createWithSpriteFrameName(const std::string& name) {
    auto s = create();
    if (!s) return nullptr;
    s->setSpriteFrame(name);
    return s;
}

// Null clears the picture but keeps the size; draw() then adds nothing.
void Sprite::setSpriteFrame(SpriteFrame* f) {
    frame_ = f;
    if (f) setContentSize(f->getOriginalSize());
}

void Sprite::setSpriteFrame(const std::string& name) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!f) {
        // Keep the node's size so layout stays put, but show the marker.
        Texture* m = TextureCache::getInstance()->getMissingMarker();
        Size keep = contentSize_;
        // Assigned directly, because setSpriteFrame() would replace the node's size with the
        // marker's.
        frame_ = SpriteFrame::create(
            m, Rect(0, 0, m->getContentSize().width, m->getContentSize().height));
        // A node that never had a size gets 64 x 64, or the marker would be invisible.
        if (keep.width <= 0 || keep.height <= 0) keep = Size(64, 64);
        setContentSize(keep);
        return;
    }
    setSpriteFrame(f);
}

void Sprite::setTexture(const std::string& file) {
    setTexture(TextureCache::getInstance()->addImage(file));
}

void Sprite::setTexture(Texture* t) {
    if (!t) return;
    setSpriteFrame(
        SpriteFrame::create(t, Rect(0, 0, t->getContentSize().width, t->getContentSize().height)));
}

// Maps the pixel rectangle tr of the texture onto local, then moves the corners by t. Flips swap
// texture coordinates only, so the geometry and its position stay put.
void addTexturedQuad(RenderQueue& q, const AffineTransform& t, Texture* tex, const Rect& local,
                     const Rect& tr, Color4B color, bool flipX, bool flipY) {
    if (!tex) return;
    float tw = float(tex->getPixelsWide()), th = float(tex->getPixelsHigh());
    float u0 = tr.getMinX() / tw, u1 = tr.getMaxX() / tw;
    float v0 = tr.getMinY() / th, v1 = tr.getMaxY() / th;  // v0 = top row
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    // The colour must match texels already multiplied by alpha: red 200 at alpha 128 becomes 200 *
    // 128 / 255 = 100.
    if (tex->hasPremultipliedAlpha()) {
        color.r = uint8_t(color.r * color.a / 255);
        color.g = uint8_t(color.g * color.a / 255);
        color.b = uint8_t(color.b * color.a / 255);
    }
    Vec2 p0 = t.apply({local.getMinX(), local.getMinY()});
    Vec2 p1 = t.apply({local.getMaxX(), local.getMinY()});
    Vec2 p2 = t.apply({local.getMaxX(), local.getMaxY()});
    Vec2 p3 = t.apply({local.getMinX(), local.getMaxY()});
    // Texture rows count downwards while y points up, so the lower corners p0 and p1 take v1, the
    // bottom row.
    Vertex v[4] = {{p0.x, p0.y, color, u0, v1},
                   {p1.x, p1.y, color, u1, v1},
                   {p2.x, p2.y, color, u1, v0},
                   {p3.x, p3.y, color, u0, v0}};
    q.addQuad(tex, v);
}

void Sprite::draw(RenderQueue& q, const AffineTransform& t, uint8_t opacity) {
    if (!frame_) return;
    Color4B c{color_.r, color_.g, color_.b, opacity};
    addTexturedQuad(q, t, frame_->getTexture(), Rect(0, 0, contentSize_.width, contentSize_.height),
                    frame_->getRect(), c, flipX_, flipY_);
}

}  // namespace engine
