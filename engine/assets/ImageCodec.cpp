/*
 * Turns PNG bytes into RGBA pixels and back, and converts pixels between straight and
 * premultiplied alpha. Checking and decoding share one structural pass over the signature, the
 * IHDR and the chunk lengths; decoding goes on to SDL_image only if that pass succeeds, while
 * checking adds the CRCs and stops there. Encoding picks row filters itself and uses zlib
 * directly, without SDL. Failure comes back as an empty optional with a message if the caller
 * wants one, or as an empty string from the encoder. Alpha conversion is a separate step that
 * neither decoding nor encoding applies.
 */
#include "engine/assets/ImageCodec.h"

#include <SDL.h>
#include <SDL_image.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Built from shifts, so neither the host's byte order nor the pointer's alignment matters: 00 00
// 01 00 reads as 256. The caller must have checked that four bytes are there.
uint32_t readBe32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void putBe32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// The length field counts the data alone, while the CRC covers type and data, so `start` is taken
// after the length is written.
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

// Ties must resolve in the order a, b, c, or a decoder would predict different bytes. With a=10,
// b=20, c=12, p is 18 and the distances are 8, 2 and 6, so b wins.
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
    // Signature, chunk header and IHDR data make 29 bytes, which keeps the fixed offsets read
    // below inside the buffer.
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(p, kPngSignature, 8) != 0) {
        setError(error, "not a PNG");
        return std::nullopt;
    }
    if (readBe32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        setError(error, "PNG without a valid IHDR chunk");
        return std::nullopt;
    }
    uint32_t w = readBe32(p + 16), h = readBe32(p + 20);
    // Compared unsigned, so a side above INT32_MAX is refused instead of turning negative. The
    // product is taken in 64 bits because it can exceed 32.
    if (w == 0 || h == 0 || w > uint32_t(kMaxImageSide) || h > uint32_t(kMaxImageSide) ||
        int64_t(w) * int64_t(h) > kMaxImagePixels) {
        setError(error, "image size " + std::to_string(w) + "x" + std::to_string(h) +
                            " is empty or too large");
        return std::nullopt;
    }

    // decodePng passes the size to SDL as an int.
    if (bytes.size() > size_t(INT32_MAX)) {
        setError(error, "PNG file too large");
        return std::nullopt;
    }
    // Every chunk must lie inside the file: the decoder streams a chunk's claimed length
    // through zlib whether the bytes are there or not, so a 250-byte file whose data
    // chunk claims 500 MB took half a minute to refuse.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t len = readBe32(p + at);
        // Written as subtractions so a huge length cannot wrap the sum. With 20 bytes left at
        // `at`, 12 follow the header: a length of 8 leaves just the 4 CRC bytes and passes, 9 is
        // refused.
        if (len > bytes.size() - at - 8 || bytes.size() - at - 8 - len < 4) {
            setError(error, "PNG chunk at byte " + std::to_string(at) + " claims " +
                                std::to_string(len) + " bytes, past the end of the file");
            return std::nullopt;
        }
        if (crcs && uint32_t(crc32(0L, p + at + 4, uInt(len + 4))) != readBe32(p + at + 8 + len)) {
            setError(error, "PNG chunk at byte " + std::to_string(at) + " is corrupt (CRC)");
            return std::nullopt;
        }
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) break;
        // 12 is the length, type and CRC fields, 4 bytes each.
        at += 12 + size_t(len);
    }
    return ImageSize{int(w), int(h)};
}

}  // namespace

std::optional<ImageSize> checkPng(std::string_view bytes, std::string* error) {
    return checkStructure(bytes, error, true);
}

std::optional<Image> decodePng(std::string_view bytes, std::string* error) {
    const std::optional<ImageSize> size = checkStructure(bytes, error, false);
    if (!size) return std::nullopt;
    const uint32_t w = uint32_t(size->width), h = uint32_t(size->height);
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) {
        setError(error, std::string("cannot open memory stream: ") + SDL_GetError());
        return std::nullopt;
    }
    // The 1 gives the stream to the loader, which closes it on failure too, so it is not freed
    // here. The stream reads `bytes` in place.
    SDL_Surface* surf = IMG_LoadTyped_RW(rw, 1, "PNG");
    if (!surf) {
        setError(error, std::string("PNG decode failed: ") + IMG_GetError());
        return std::nullopt;
    }
    // RGBA32 is R, G, B, A in memory order whatever the host's endianness. A PNG
    // with alpha usually decodes in that format already: no second surface then.
    SDL_Surface* conv = surf;
    if (surf->format->format != SDL_PIXELFORMAT_RGBA32) {
        conv = SDL_ConvertSurfaceFormat(surf, SDL_PIXELFORMAT_RGBA32, 0);
        // Freed before the result is tested, so the failure path does not leak it.
        SDL_FreeSurface(surf);
        if (!conv) {
            setError(error, std::string("PNG pixel conversion failed: ") + SDL_GetError());
            return std::nullopt;
        }
    }
    if (conv->w != int(w) || conv->h != int(h)) {
        SDL_FreeSurface(conv);
        setError(error, "PNG decoded to a size other than its header's");
        return std::nullopt;
    }
    Image img;
    img.width = conv->w;
    img.height = conv->h;
    const size_t rowBytes = size_t(img.width) * 4;
    // Rows appended, not copied over zeros.
    img.rgba.reserve(rowBytes * size_t(img.height));
    if (SDL_MUSTLOCK(conv)) SDL_LockSurface(conv);
    for (int y = 0; y < img.height; ++y) {
        // Rows are found by pitch, which may include padding, but only rowBytes of each are
        // copied.
        const auto* row =
            static_cast<const uint8_t*>(conv->pixels) + size_t(y) * size_t(conv->pitch);
        img.rgba.insert(img.rgba.end(), row, row + rowBytes);
    }
    if (SDL_MUSTLOCK(conv)) SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    return img;
}

// Returns an empty string if the sides are out of range, the buffer is not exactly width * height
// * 4 bytes, or compression fails. A level outside 0-9 means 9.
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
            // a, b and c are the same channel in the left, upper and upper-left pixels; neighbours
            // outside the image count as 0.
            int a = i >= 4 ? row[i - 4] : 0;
            int b = up ? up[i] : 0;
            int c = (up && i >= 4) ? up[i - 4] : 0;
            int x = row[i];
            cand[0][i] = char(x);
            // Residuals wrap modulo 256, and decoding wraps back: x=5 with a=250 stores 11, and
            // 250+11 is 5 again.
            cand[1][i] = char(x - a);
            cand[2][i] = char(x - b);
            cand[3][i] = char(x - ((a + b) >> 1));
            cand[4][i] = char(x - paeth(a, b, c));
        }
        int best = 0;
        uint64_t bestSum = UINT64_MAX;
        for (int f = 0; f < 5; ++f) {
            uint64_t sum = 0;
            // Read as signed, a residual of 255 is -1 and costs 1, not 255.
            for (char ch : cand[size_t(f)]) sum += uint64_t(std::abs(int(static_cast<int8_t>(ch))));
            // Strictly less, so on a tie the lowest filter number wins.
            if (sum < bestSum) {
                bestSum = sum;
                best = f;
            }
        }
        // The index is written as the PNG filter type, so the order of `cand` is fixed by the
        // format.
        raw.push_back(char(best));
        raw.append(cand[size_t(best)]);
    }

    // Worst-case size; compress2 then sets zlen to the bytes really written.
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

// Rounds to nearest: 200 at alpha 128 becomes (25600+127)/255 = 100. Leftover bytes that do not
// make a whole pixel are untouched.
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

// Reverses premultiplyAlpha only approximately: 100 at alpha 128 gives (25500+64)/128 = 199, where
// 200 went in. Alpha 0 yields black, which also avoids dividing by zero.
void unpremultiplyAlpha(uint8_t* rgba, size_t size) {
    for (size_t i = 0; i + 3 < size; i += 4) {
        unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (size_t k = 0; k < 3; ++k) {
            unsigned v = a == 0 ? 0 : (rgba[i + k] * 255 + a / 2) / a;
            // A colour larger than its alpha is not valid premultiplied data and would exceed 255:
            // 200 at alpha 100 gives 510, clamped to 255.
            rgba[i + k] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

}  // namespace engine
