#include "engine/io/ImageCodec.h"

#include <SDL.h>
#include <SDL_image.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t readBe32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void putBe32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

void putChunk(std::string& out, const char type[4], const std::string& data) {
    putBe32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
    putBe32(out, uint32_t(crc));
}

void setError(std::string* error, std::string msg) {
    if (error) *error = std::move(msg);
}

int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

void prepareImageDecoding() {
    // The image library sets itself up on first use without a lock.
    static const bool ready = (IMG_Init(IMG_INIT_PNG), true);
    (void)ready;
}

namespace {

// decodePng's checks before any decoding; with `crcs`, each chunk's CRC too (the
// decoder checks those itself as it goes).
std::optional<ImageSize> checkStructure(std::string_view bytes, std::string* error, bool crcs) {
    // Check the signature and the IHDR size ourselves so a hostile header
    // cannot make the decoder allocate gigabytes.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(p, kPngSignature, 8) != 0) {
        setError(error, "not a PNG");
        return std::nullopt;
    }
    if (readBe32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        setError(error, "PNG without a valid IHDR chunk");
        return std::nullopt;
    }
    uint32_t w = readBe32(p + 16), h = readBe32(p + 20);
    if (w == 0 || h == 0 || w > uint32_t(kMaxImageSide) || h > uint32_t(kMaxImageSide) ||
        int64_t(w) * int64_t(h) > kMaxImagePixels) {
        setError(error, "image size " + std::to_string(w) + "x" + std::to_string(h) +
                            " is empty or too large");
        return std::nullopt;
    }

    if (bytes.size() > size_t(INT32_MAX)) {
        setError(error, "PNG file too large");
        return std::nullopt;
    }
    // Every chunk must lie inside the file: the decoder streams a chunk's claimed length
    // through zlib whether the bytes are there or not, so a 250-byte file whose data
    // chunk claims 500 MB would take half a minute to refuse.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t len = readBe32(p + at);
        if (len > bytes.size() - at - 8 || bytes.size() - at - 8 - len < 4) {
            setError(error, "PNG chunk at byte " + std::to_string(at) + " claims " +
                                std::to_string(len) + " bytes, past the end of the file");
            return std::nullopt;
        }
        if (crcs && libdeflate_crc32(0, p + at + 4, len + 4) != readBe32(p + at + 8 + len)) {
            setError(error, "PNG chunk at byte " + std::to_string(at) + " is corrupt (CRC)");
            return std::nullopt;
        }
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) break;
        at += 12 + size_t(len);
    }
    return ImageSize{int(w), int(h)};
}

// Where the chunks that checkStructure walked end: just past the IEND chunk (`ended`
// true), or past the last whole chunk of a file without one.
size_t chunksEnd(std::string_view bytes, bool& ended) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    ended = false;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const size_t next = at + 12 + size_t(readBe32(p + at));
        if (next > bytes.size()) break;
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) {
            ended = true;
            return next;
        }
        at = next;
    }
    return at;
}

constexpr char kIendChunk[] = "\0\0\0\0IEND\xae\x42\x60\x82";

}  // namespace

std::optional<ImageSize> checkPng(std::string_view bytes, std::string* error) {
    return checkStructure(bytes, error, true);
}

namespace {

// The chunks that tell the decoder to convert stored values by a gamma or colour space.
bool isColourSpaceChunk(const unsigned char* type) {
    return std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "cHRM", 4) == 0 ||
           std::memcmp(type, "sRGB", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0;
}

std::optional<Image> decodeWithLibrary(std::string_view bytes, ImageSize size, std::string* error) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Data that runs out where the file does without an IEND chunk is ended there, so the
    // decoder refuses or takes what is there rather than reading past the end. The game
    // keeps stored values, as the art tools wrote them: the colour space chunks go, so the
    // library converts nothing (16-bit values only lose their low byte, rounded).
    bool ended = false;
    const size_t end = chunksEnd(bytes, ended);
    bool colourSpace = false;
    for (size_t at = 8; at + 12 <= end; at += 12 + size_t(readBe32(p + at)))
        colourSpace = colourSpace || isColourSpaceChunk(p + at + 4);
    std::string rewritten;
    if (!ended || colourSpace) {
        rewritten.reserve(end + sizeof kIendChunk - 1);
        rewritten.append(bytes.substr(0, 8));
        for (size_t at = 8; at + 12 <= end;) {
            const size_t next = at + 12 + size_t(readBe32(p + at));
            if (!isColourSpaceChunk(p + at + 4)) rewritten.append(bytes.substr(at, next - at));
            at = next;
        }
        if (!ended) rewritten.append(kIendChunk, sizeof kIendChunk - 1);
        bytes = rewritten;
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // libpng reports its errors through the image (it longjmps inside its own frames only).
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        setError(error, std::string("PNG decode failed: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    if (image.width != uint32_t(size.width) || image.height != uint32_t(size.height)) {
        png_image_free(&image);
        setError(error, "PNG decoded to a size other than its header's");
        return std::nullopt;
    }
    // Without a colour space chunk, 16-bit values are sRGB as 8-bit ones are, not linear.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    Image img;
    img.width = size.width;
    img.height = size.height;
    img.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, img.rgba.data(), 0, nullptr)) {
        setError(error, std::string("PNG decode failed: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    return img;
}

// The library refuses any chunk longer than this (its default limit), a data chunk
// only when it is also longer than the image could need.
constexpr uint32_t kLibraryChunkLimit = 8000000;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

using Pixel = uint8_t __attribute__((vector_size(4)));
using Channels = int16_t __attribute__((vector_size(8)));

// The Paeth filter a pixel at a time, its four channels side by side: each pixel needs
// the one before, so this is as wide as it goes. Same overlap rule as unfilterRow.
void paethRgba(const uint8_t* src, uint8_t* dst, const uint8_t* prev, size_t n) {
    Channels a = {0, 0, 0, 0}, c = {0, 0, 0, 0};
    for (size_t i = 0; i + 4 <= n; i += 4) {
        Pixel x, up;
        std::memcpy(&x, src + i, 4);
        std::memcpy(&up, prev + i, 4);
        const Channels b = __builtin_convertvector(up, Channels),
                       filtered = __builtin_convertvector(x, Channels);
        // p = a + b - c; the distances from p to a, b and c.
        Channels pa = b - c, pb = a - c, pc = pa + pb;
        pa = (pa ^ (pa >> 15)) - (pa >> 15);
        pb = (pb ^ (pb >> 15)) - (pb >> 15);
        pc = (pc ^ (pc >> 15)) - (pc >> 15);
        const Channels useA = (pa <= pb) & (pa <= pc);
        const Channels useB = ~useA & (pb <= pc);
        const Channels pred = (a & useA) | (b & useB) | (c & ~(useA | useB));
        // The next pixel waits on `a` alone: it stays in 16-bit lanes.
        a = (filtered + pred) & 0xff;
        const Pixel out = __builtin_convertvector(a, Pixel);
        std::memcpy(dst + i, &out, 4);
        c = b;
    }
}

// One row of `bpp`-byte pixels unfiltered from `src` into `dst` against the row above
// (`prev`, zeros for the first). `dst` may be `src` or lie before it: each byte is
// read before anything at or after it is written. False for an unknown filter type.
bool unfilterRow(int type, const uint8_t* src, uint8_t* dst, const uint8_t* prev, size_t n,
                 size_t bpp) {
    switch (type) {
        case 0:
            std::memmove(dst, src, n);
            return true;
        case 1: {
            size_t i = 0;
            for (; i < bpp; ++i) dst[i] = src[i];
            if (bpp == 4) {
                // Four byte-wise sums at once, no carry between the bytes.
                uint32_t left;
                std::memcpy(&left, dst, 4);
                for (; i + 4 <= n; i += 4) {
                    uint32_t x;
                    std::memcpy(&x, src + i, 4);
                    left = ((x & 0x7f7f7f7fu) + (left & 0x7f7f7f7fu)) ^ ((x ^ left) & 0x80808080u);
                    std::memcpy(dst + i, &left, 4);
                }
            }
            for (; i < n; ++i) dst[i] = uint8_t(src[i] + dst[i - bpp]);
            return true;
        }
        case 2: {
            size_t i = 0;
            for (; i + 16 <= n; i += 16) {
                uint8_t x[16], up[16];
                std::memcpy(x, src + i, 16);
                std::memcpy(up, prev + i, 16);
                for (int k = 0; k < 16; ++k) x[k] = uint8_t(x[k] + up[k]);
                std::memcpy(dst + i, x, 16);
            }
            for (; i < n; ++i) dst[i] = uint8_t(src[i] + prev[i]);
            return true;
        }
        case 3: {
            size_t i = 0;
            for (; i < bpp; ++i) dst[i] = uint8_t(src[i] + (prev[i] >> 1));
            for (; i < n; ++i) dst[i] = uint8_t(src[i] + ((dst[i - bpp] + prev[i]) >> 1));
            return true;
        }
        case 4: {
            if (bpp == 4) {
                paethRgba(src, dst, prev, n);
                return true;
            }
            size_t i = 0;
            for (; i < bpp; ++i) dst[i] = uint8_t(src[i] + prev[i]);
            for (; i < n; ++i)
                dst[i] = uint8_t(src[i] + paeth(dst[i - bpp], prev[i], prev[i - bpp]));
            return true;
        }
        default:
            return false;
    }
}

// The files the game ships (8-bit RGBA or RGB, not interlaced, the data chunks
// straight after the header) decoded without the library. nullopt for any other
// file and for anything unexpected in one (a CRC, the zlib stream, a filter type):
// the library then decodes or refuses it, with its own reasons.
std::optional<Image> decodeDirect(std::string_view bytes, ImageSize size) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* ihdr = p + 16;
    const size_t channels = ihdr[9] == 6 ? 4 : ihdr[9] == 2 ? 3 : 0;
    if (ihdr[8] != 8 || channels == 0 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
        return std::nullopt;
    if (libdeflate_crc32(0, p + 12, 17) != readBe32(p + 29)) return std::nullopt;
    const size_t w = size_t(size.width), h = size_t(size.height);
    const size_t rowBytes = w * channels, rawSize = h * (rowBytes + 1);

    // Any other chunk before the data may change the pixels (tRNS) or be refused by
    // the library: those files are the library's.
    std::vector<std::string_view> parts;
    size_t total = 0;
    for (size_t at = 33; at + 12 <= bytes.size() && std::memcmp(p + at + 4, "IDAT", 4) == 0;) {
        const uint32_t len = readBe32(p + at);
        if (len > bytes.size() - at - 12 || (len > kLibraryChunkLimit && len > rawSize) ||
            libdeflate_crc32(0, p + at + 4, size_t(len) + 4) != readBe32(p + at + 8 + len))
            return std::nullopt;
        if (len > 0) parts.push_back(bytes.substr(at + 8, len));
        total += len;
        at += 12 + size_t(len);
    }
    if (total < 2) return std::nullopt;
    std::string joined;
    std::string_view z = parts[0];
    if (parts.size() > 1) {
        joined.reserve(total);
        for (std::string_view part : parts) joined.append(part);
        z = joined;
    }
    // A window under 32 KB bounds how far back the library lets the data reach;
    // libdeflate does not check that, so such streams stay with the library.
    if (uint8_t(z[0]) != 0x78) return std::nullopt;

    Image img;
    img.width = size.width;
    img.height = size.height;
    // RGBA inflates into the image itself and is unfiltered in place, each row moved
    // down over its filter bytes; RGB is unfiltered in its own buffer, then widened.
    std::unique_ptr<uint8_t[]> rgb;
    uint8_t* raw;
    if (channels == 4) {
        img.rgba.resize(rawSize);
        raw = img.rgba.data();
    } else {
        rgb.reset(new uint8_t[rawSize]);
        raw = rgb.get();
        img.rgba.resize(w * h * 4);
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d || libdeflate_zlib_decompress(d.get(), z.data(), z.size(), raw, rawSize, nullptr) !=
                  LIBDEFLATE_SUCCESS)
        return std::nullopt;

    const std::vector<uint8_t> zeros(rowBytes);
    const uint8_t* prev = zeros.data();
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* src = raw + y * (rowBytes + 1);
        uint8_t* dst = channels == 4 ? raw + y * rowBytes : raw + y * (rowBytes + 1) + 1;
        if (!unfilterRow(src[0], src + 1, dst, prev, rowBytes, channels)) return std::nullopt;
        prev = dst;
        if (channels == 3) {
            uint8_t* out = img.rgba.data() + y * w * 4;
            for (size_t x = 0; x < w; ++x) {
                out[x * 4] = dst[x * 3];
                out[x * 4 + 1] = dst[x * 3 + 1];
                out[x * 4 + 2] = dst[x * 3 + 2];
                out[x * 4 + 3] = 255;
            }
        }
    }
    if (channels == 4) img.rgba.resize(h * rowBytes);
    return img;
}

}  // namespace

std::optional<Image> decodePng(std::string_view bytes, std::string* error) {
    const std::optional<ImageSize> size = checkStructure(bytes, error, false);
    if (!size) return std::nullopt;
    if (std::optional<Image> img = decodeDirect(bytes, *size)) return img;
    return decodeWithLibrary(bytes, *size, error);
}

std::optional<Image> decodePngDirect(std::string_view bytes) {
    const std::optional<ImageSize> size = checkStructure(bytes, nullptr, false);
    if (!size) return std::nullopt;
    return decodeDirect(bytes, *size);
}

std::optional<Image> decodePngWithLibrary(std::string_view bytes, std::string* error) {
    const std::optional<ImageSize> size = checkStructure(bytes, error, false);
    if (!size) return std::nullopt;
    return decodeWithLibrary(bytes, *size, error);
}

std::string encodePng(const Image& image, int zlibLevel) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return {};
    const size_t stride = size_t(image.width) * 4;
    const uint8_t* px = image.rgba.data();

    // Per row, the filter with the smallest sum of absolute (signed) residuals:
    // the usual heuristic, and deterministic.
    std::string raw;
    raw.reserve((stride + 1) * size_t(image.height));
    std::array<std::string, 5> cand;
    for (auto& c : cand) c.resize(stride);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = px + size_t(y) * stride;
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            int a = i >= 4 ? row[i - 4] : 0;
            int b = up ? up[i] : 0;
            int c = (up && i >= 4) ? up[i - 4] : 0;
            int x = row[i];
            cand[0][i] = char(x);
            cand[1][i] = char(x - a);
            cand[2][i] = char(x - b);
            cand[3][i] = char(x - ((a + b) >> 1));
            cand[4][i] = char(x - paeth(a, b, c));
        }
        int best = 0;
        uint64_t bestSum = UINT64_MAX;
        for (int f = 0; f < 5; ++f) {
            uint64_t sum = 0;
            for (char ch : cand[size_t(f)]) sum += uint64_t(std::abs(int(static_cast<int8_t>(ch))));
            if (sum < bestSum) {
                bestSum = sum;
                best = f;
            }
        }
        raw.push_back(char(best));
        raw.append(cand[size_t(best)]);
    }

    uLongf zlen = compressBound(uLong(raw.size()));
    std::string z(zlen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
                  zlibLevel < 0 || zlibLevel > 9 ? 9 : zlibLevel) != Z_OK)
        return {};
    z.resize(zlen);

    std::string out(reinterpret_cast<const char*>(kPngSignature), 8);
    std::string ihdr;
    putBe32(ihdr, uint32_t(image.width));
    putBe32(ihdr, uint32_t(image.height));
    ihdr.push_back(8);  // bit depth
    ihdr.push_back(6);  // colour type RGBA
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // no interlace
    putChunk(out, "IHDR", ihdr);
    putChunk(out, "IDAT", z);
    putChunk(out, "IEND", {});
    return out;
}

void premultiplyAlpha(uint8_t* rgba, size_t size) {
    for (size_t i = 0; i + 3 < size; i += 4) {
        unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (size_t k = 0; k < 3; ++k) rgba[i + k] = uint8_t((rgba[i + k] * a + 127) / 255);
    }
}

void premultiplyAlpha(std::vector<uint8_t>& rgba) { premultiplyAlpha(rgba.data(), rgba.size()); }

void unpremultiplyAlpha(std::vector<uint8_t>& rgba) {
    unpremultiplyAlpha(rgba.data(), rgba.size());
}

void unpremultiplyAlpha(uint8_t* rgba, size_t size) {
    for (size_t i = 0; i + 3 < size; i += 4) {
        unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (size_t k = 0; k < 3; ++k) {
            unsigned v = a == 0 ? 0 : (rgba[i + k] * 255 + a / 2) / a;
            rgba[i + k] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

}  // namespace engine
