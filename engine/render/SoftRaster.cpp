#include "engine/render/SoftRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::soft {

namespace {

// Float to a pixel edge; clamped first so lround never sees a value it cannot hold.
int toPixel(float v) {
    if (!std::isfinite(v)) return 0;
    return int(std::lround(std::clamp(v, -1e9f, 1e9f)));
}

bool isWhite(Color4B m) { return m.r == 255 && m.g == 255 && m.b == 255 && m.a == 255; }

// The end of a span from `from`, `length` long, that may not pass `limit`.
int spanEnd(int from, int length, int limit) {
    return int(std::min<int64_t>(limit, int64_t(from) + length));
}

}  // namespace

void blendSpan(const uint32_t* src, uint32_t* dst, int n, Color4B m) {
    if (m.a == 0) return;
    int i = 0;
#if defined(__SSE2__)
    const bool white = isWhite(m);
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    const __m128i alphaBits = _mm_set1_epi32(int(0xff000000u));
    // 16-bit lanes B G R A of two pixels, as unpacking puts them.
    const __m128i mod = _mm_set_epi16(m.a, m.r, m.g, m.b, m.a, m.r, m.g, m.b);
    auto div255 = [&](__m128i t) {  // t / 255 rounded, t <= 255 * 255
        t = _mm_add_epi16(t, c128);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    auto mix = [&](__m128i s, __m128i d, __m128i a) {
        return div255(
            _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))));
    };
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (!white) {
            const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), mod));
            const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), mod));
            s = _mm_packus_epi16(lo, hi);
        }
        const __m128i a = _mm_srli_epi32(s, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xffff) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, full)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        // The source's own alpha lane as 255: the result's alpha is a + d.a (1 - a).
        const __m128i s1 = _mm_or_si128(s, alphaBits);
        const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i lo = mix(_mm_unpacklo_epi8(s1, zero), _mm_unpacklo_epi8(d, zero),
                               _mm_unpacklo_epi32(a2, a2));
        const __m128i hi = mix(_mm_unpackhi_epi8(s1, zero), _mm_unpackhi_epi8(d, zero),
                               _mm_unpackhi_epi32(a2, a2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) dst[i] = blendPixel(src[i], m, dst[i]);
}

void fillSpan(uint32_t* dst, int n, Color4B c) {
    if (c.a == 0) return;
    if (c.a == 255) {
        std::fill(dst, dst + n, packPixel(c));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i inv = _mm_set1_epi16(short(255 - c.a));
    // What the colour adds, premultiplied and truncated; alpha adds itself.
    const auto pre = [&](uint8_t v) { return short(v * c.a / 255); };
    const __m128i add = _mm_set_epi16(short(c.a), pre(c.r), pre(c.g), pre(c.b), short(c.a),
                                      pre(c.r), pre(c.g), pre(c.b));
    auto scaled = [&](__m128i d) {  // d (255 - a) / 255 truncated: exact for d (255 - a) < 65536
        const __m128i t = _mm_mullo_epi16(d, inv);
        return _mm_add_epi16(
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8), add);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo = scaled(_mm_unpacklo_epi8(d, zero));
        const __m128i hi = scaled(_mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) dst[i] = fillPixel(c, dst[i]);
}

std::vector<RowSpan> visibleSpans(const uint8_t* rgba, int w, int h) {
    std::vector<RowSpan> spans(size_t(std::max(0, h)));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rgba + size_t(y) * size_t(w) * 4;
        int first = 0, end = w;
        while (first < w && row[size_t(first) * 4 + 3] == 0) ++first;
        while (end > first && row[size_t(end - 1) * 4 + 3] == 0) --end;
        spans[size_t(y)] = RowSpan{first, end};
    }
    return spans;
}

void Rasterizer::setTarget(const PixelBuffer& target) {
    target_ = target;
    setArea(PixelRect{0, 0, target.width, target.height});
}

void Rasterizer::setArea(const PixelRect& area) {
    x0_ = std::max(0, area.x);
    y0_ = std::max(0, area.y);
    x1_ = spanEnd(area.x, area.w, target_.width);
    y1_ = spanEnd(area.y, area.h, target_.height);
}

void Rasterizer::clear(const PixelRect& r, Color4B c) {
    const int x0 = std::max(x0_, r.x), x1 = spanEnd(r.x, r.w, x1_);
    const int y0 = std::max(y0_, r.y), y1 = spanEnd(r.y, r.h, y1_);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t p = packPixel(c);
    for (int y = y0; y < y1; ++y) std::fill(target_.row(y) + x0, target_.row(y) + x1, p);
}

void Rasterizer::fill(const PixelRect& r, Color4B c) {
    const int x0 = std::max(x0_, r.x), x1 = spanEnd(r.x, r.w, x1_);
    const int y0 = std::max(y0_, r.y), y1 = spanEnd(r.y, r.h, y1_);
    if (x0 >= x1 || y0 >= y1 || c.a == 0) return;
    for (int y = y0; y < y1; ++y) fillSpan(target_.row(y) + x0, x1 - x0, c);
}

void Rasterizer::copy(const TexelBuffer& texels, const Copy& c) {
    const PixelRect &src = c.src, &dst = c.dst;
    const int x0 = std::max(x0_, dst.x), x1 = spanEnd(dst.x, dst.w, x1_);
    const int y0 = std::max(y0_, dst.y), y1 = spanEnd(dst.y, dst.h, y1_);
    if (x0 >= x1 || y0 >= y1 || c.mod.a == 0 || src.w <= 0 || src.h <= 0) return;
    const int n = x1 - x0;
    const bool cover = c.opaque && isWhite(c.mod);
    // One texel per pixel, left to right: the run is the texel row itself.
    const bool straight = !c.flipX && src.w == dst.w;
    if (!straight) {
        // The pixels of each texel of the run, left to right (mirrored and scaled).
        texelRuns_.clear();
        cols_.resize(size_t(n));
        bool enlarged = !c.flipX;  // each texel on one pixel or more, in order
        for (int x = x0; x < x1; ++x) {
            const int i = int((int64_t(x - dst.x) * 2 + 1) * src.w / (int64_t(dst.w) * 2));
            const int col = src.x + (c.flipX ? src.w - 1 - i : i);
            cols_[size_t(x - x0)] = col;
            if (texelRuns_.empty() || texelRuns_.back().col != col) {
                if (!texelRuns_.empty() && col != texelRuns_.back().col + 1) enlarged = false;
                texelRuns_.push_back(TexelRun{col, x - x0, 1});
            } else {
                ++texelRuns_.back().pixels;
            }
        }
        planGroups(enlarged, texels.width);
        // Room for a four-pixel store past the end of the run.
        run_.resize(size_t(n) + 3);
    }
    // Rows that show the same texel row as the one above reuse its gathered texels.
    int gathered = -1;
    for (int y = y0; y < y1; ++y) {
        const int j = int((int64_t(y - dst.y) * 2 + 1) * src.h / (int64_t(dst.h) * 2));
        const int ty = src.y + (c.flipY ? src.h - 1 - j : j);
        // The pixels of the run whose texels may show: [from, to).
        int from = 0, to = n;
        if (c.rows && !cover) {
            const RowSpan span = c.rows[ty];
            const int lo = std::max(span.first, src.x), hi = std::min(span.end, src.x + src.w);
            if (lo >= hi) continue;
            if (straight) {
                from = std::max(0, lo - src.x - (x0 - dst.x));
                to = std::min(n, hi - src.x - (x0 - dst.x));
                if (from >= to) continue;
            } else {
                const auto [first, end] = runsWithin(lo, hi, c.flipX);
                if (first >= end) continue;
                from = texelRuns_[first].start;
                to = texelRuns_[end - 1].start + texelRuns_[end - 1].pixels;
                if (ty != gathered) gatherRow(texels.row(ty), first, end, from, to);
            }
        } else if (!straight && ty != gathered) {
            gatherRow(texels.row(ty), 0, texelRuns_.size(), 0, n);
        }
        gathered = ty;
        const uint32_t* source =
            straight ? texels.row(ty) + src.x + (x0 - dst.x) + from : run_.data() + from;
        uint32_t* out = target_.row(y) + x0 + from;
        if (cover)
            std::memcpy(out, source, size_t(to - from) * 4);
        else
            blendSpan(source, out, to - from, c.mod);
    }
}

// The runs whose texel column is in [lo, hi): columns rise along the runs, or
// fall when mirrored.
std::pair<size_t, size_t> Rasterizer::runsWithin(int lo, int hi, bool falling) const {
    const auto b = texelRuns_.begin(), e = texelRuns_.end();
    if (falling) {
        auto first = std::partition_point(b, e, [&](const TexelRun& r) { return r.col >= hi; });
        auto end = std::partition_point(first, e, [&](const TexelRun& r) { return r.col >= lo; });
        return {size_t(first - b), size_t(end - b)};
    }
    auto first = std::partition_point(b, e, [&](const TexelRun& r) { return r.col < lo; });
    auto end = std::partition_point(first, e, [&](const TexelRun& r) { return r.col < hi; });
    return {size_t(first - b), size_t(end - b)};
}

// An enlarged image's run is gathered four pixels at a time: their texels are
// among four neighbours, picked by one shuffle.
void Rasterizer::planGroups(bool enlarged, int rowTexels) {
    groups_.clear();
    if (!enlarged) return;
    const size_t n = cols_.size();
    for (size_t g = 0; g < n; g += 4) {
        const int base = cols_[g];
        int pattern = 0;
        for (size_t k = 1; k < 4; ++k) {
            const int step = cols_[std::min(g + k, n - 1)] - cols_[std::min(g + k - 1, n - 1)];
            pattern |= step << (k - 1);
        }
        // The last texels of a row are read one at a time: four would pass its end.
        groups_.push_back(Group{base, base + 4 <= rowTexels ? pattern : -1});
    }
}

void Rasterizer::gatherRow(const uint32_t* texelRow, size_t first, size_t end, int from, int to) {
#if defined(__SSE2__)
    if (!groups_.empty()) {
        for (int g = from / 4, last = (to + 3) / 4; g < last; ++g) {
            const Group group = groups_[size_t(g)];
            uint32_t* out = run_.data() + size_t(g) * 4;
            if (group.pattern < 0) {
                for (size_t k = 0; k < 4; ++k)
                    out[k] = texelRow[cols_[std::min(size_t(g) * 4 + k, cols_.size() - 1)]];
                continue;
            }
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texelRow + group.base));
            switch (group.pattern) {  // bit k: the texel steps on after pixel k
                case 0:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0));
                    break;
                case 1:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 0));
                    break;
                case 2:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 0, 0));
                    break;
                case 3:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 0));
                    break;
                case 4:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0));
                    break;
                case 5:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 1, 0));
                    break;
                case 6:
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 0, 0));
                    break;
                default:
                    break;  // one texel per pixel
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        }
        return;
    }
#endif
    (void)from, (void)to;
    if (first >= end) return;
    // A texel's pixels (up to four, as an enlarged image has them) go in one store.
    uint32_t* out = run_.data() + texelRuns_[first].start;
    for (size_t i = first; i < end; ++i) {
        const TexelRun& r = texelRuns_[i];
        const uint32_t t = texelRow[r.col];
        if (r.pixels <= 4) {
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_set1_epi32(int(t)));
#else
            out[0] = out[1] = out[2] = out[3] = t;
#endif
        } else {
            std::fill(out, out + r.pixels, t);
        }
        out += r.pixels;
    }
}

void Rasterizer::quad(const TexelBuffer& texels, const PixelRect& src, const Corner corners[4],
                      Color4B mod) {
    if (x0_ >= x1_ || y0_ >= y1_ || mod.a == 0 || src.w <= 0 || src.h <= 0) return;
    run_.resize(size_t(x1_ - x0_));
    triangle(corners[0], corners[1], corners[2], texels, src, mod);
    triangle(corners[0], corners[2], corners[3], texels, src, mod);
}

void Rasterizer::triangle(Corner p0, Corner p1, Corner p2, const TexelBuffer& texels,
                          const PixelRect& src, Color4B mod) {
    // Counter-clockwise on screen (y down), so inside is where every edge function is >= 0.
    float doubled = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    if (doubled == 0 || !std::isfinite(doubled)) return;
    if (doubled < 0) {
        std::swap(p1, p2);
        doubled = -doubled;
    }
    const int x0 = std::max(x0_, toPixel(std::min({p0.x, p1.x, p2.x})));
    const int x1 = std::min(x1_, toPixel(std::max({p0.x, p1.x, p2.x})));
    const int y0 = std::max(y0_, toPixel(std::min({p0.y, p1.y, p2.y})));
    const int y1 = std::min(y1_, toPixel(std::max({p0.y, p1.y, p2.y})));
    if (x0 >= x1 || y0 >= y1) return;
    // Edge i faces corner i; its function grows by ex per pixel right, ey per row down.
    struct Edge {
        float ex, ey, at;  // at: value at the first pixel centre of the first row
        bool owns;         // pixel centres exactly on it belong here (a top or left edge)
    };
    auto edge = [&](const Corner& from, const Corner& to) {
        const float dx = to.x - from.x, dy = to.y - from.y;
        Edge e{-dy, dx, 0, dy < 0 || (dy == 0 && dx > 0)};
        e.at = (float(x0) + 0.5f - from.x) * e.ex + (float(y0) + 0.5f - from.y) * e.ey;
        return e;
    };
    Edge e[3] = {edge(p1, p2), edge(p2, p0), edge(p0, p1)};
    // Texels as weights of the corners: value = (w0 u0 + w1 u1 + w2 u2) / doubled.
    auto plane = [&](float q0, float q1, float q2) {
        const float gx = (e[0].ex * q0 + e[1].ex * q1 + e[2].ex * q2) / doubled;
        const float gy = (e[0].ey * q0 + e[1].ey * q1 + e[2].ey * q2) / doubled;
        const float at = (e[0].at * q0 + e[1].at * q1 + e[2].at * q2) / doubled;
        return std::array<float, 3>{gx, gy, at};
    };
    const auto pu = plane(p0.u, p1.u, p2.u), pv = plane(p0.v, p1.v, p2.v);
    for (float g : {pu[0], pu[1], pu[2], pv[0], pv[1], pv[2]})
        if (!std::isfinite(g)) return;
    const int tx0 = src.x, tx1 = src.x + src.w - 1;
    const int ty0 = src.y, ty1 = src.y + src.h - 1;
    auto inside = [&](const float* w) {
        for (int k = 0; k < 3; ++k)
            if (!(w[k] > 0 || (w[k] == 0 && e[k].owns))) return false;
        return true;
    };
    uint32_t* run = run_.data();
    for (int y = y0; y < y1; ++y) {
        const float row = float(y - y0);
        float w[3];
        for (int k = 0; k < 3; ++k) w[k] = e[k].at + row * e[k].ey;
        // The row's run between the edges, widened by a pixel against rounding;
        // each pixel is still tested exactly.
        float from = 0, to = float(x1 - x0);
        for (int k = 0; k < 3; ++k) {
            if (e[k].ex > 0)
                from = std::max(from, -w[k] / e[k].ex - 1);
            else if (e[k].ex < 0)
                to = std::min(to, w[k] / -e[k].ex + 2);
            else if (w[k] < 0)
                to = -1;
        }
        if (!(from < to)) continue;
        const int first = int(from), last = std::min(x1 - x0, int(to));
        for (int k = 0; k < 3; ++k) w[k] += float(first) * e[k].ex;
        float u = pu[2] + row * pu[1] + float(first) * pu[0];
        float v = pv[2] + row * pv[1] + float(first) * pv[0];
        uint32_t* dst = target_.row(y) + x0;
        // Texels of the pixels inside are gathered, then blended as one run.
        int runFrom = -1, count = 0;
        for (int x = first; x < last; ++x) {
            if (inside(w)) {
                if (runFrom < 0) runFrom = x, count = 0;
                // Truncation is the floor here: below the first texel the clamp takes over.
                const int tx = int(std::clamp(u, float(tx0), float(tx1)));
                const int ty = int(std::clamp(v, float(ty0), float(ty1)));
                run[count++] = texels.row(ty)[tx];
            } else if (runFrom >= 0) {
                blendSpan(run, dst + runFrom, count, mod);
                runFrom = -1;
            }
            for (int k = 0; k < 3; ++k) w[k] += e[k].ex;
            u += pu[0];
            v += pv[0];
        }
        if (runFrom >= 0) blendSpan(run, dst + runFrom, count, mod);
    }
}

}  // namespace engine::soft
