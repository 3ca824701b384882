// PNG in and out of memory as RGBA8 (bytes R, G, B, A per pixel, rows top to
// bottom), and the alpha premultiply / un-premultiply conversions.
// Decoding is our own for the 8-bit RGB(A) files the game ships (libdeflate and our
// unfiltering) and goes through libpng's simplified API for every other file (stored
// values kept: no gamma or colour space conversion); encoding is our own
// writer on zlib, so the same pixels always give the same bytes (the asset generator
// and screenshot comparisons depend on that).
// Depends on: libpng, libdeflate, zlib (SDL2_image set up for the other loaders).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// Images beyond these are refused before any pixel memory is allocated.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Decodes PNG bytes. On failure returns nullopt and, when `error` is given,
// a short reason ("not a PNG", "image too large: ...", the decoder's message).
// Safe to call from several threads at once after prepareImageDecoding() has run once
// on the main thread.
std::optional<Image> decodePng(std::string_view bytes, std::string* error = nullptr);
// The size a PNG's header gives, after the same checks decodePng makes before
// decoding (signature, header, size bounds, every chunk inside the file and its
// CRC intact); nullopt with the reason in `error` otherwise. Reads no pixels.
struct ImageSize {
    int width = 0, height = 0;
};
std::optional<ImageSize> checkPng(std::string_view bytes, std::string* error = nullptr);
void prepareImageDecoding();

// decodePng's two ways, for tests that hold them to each other. The direct one takes
// 8-bit RGBA and RGB files, not interlaced, with their data chunks straight after the
// header, and gives nullopt for every other file and for any damage it finds:
// decodePng then hands the file to the library, which decodes or refuses it.
// Both give the same pixels for every file the direct one takes, but for deflate data
// using codes the format reserves (only a made file has them): libdeflate reads those,
// the library refuses them.
std::optional<Image> decodePngDirect(std::string_view bytes);
std::optional<Image> decodePngWithLibrary(std::string_view bytes, std::string* error = nullptr);

// Encodes straight RGBA8 as a PNG (colour type 6, 8 bits, no interlace, no
// ancillary chunks). Deterministic. Returns "" when the image is empty or its
// pixel buffer does not match its size.
std::string encodePng(const Image& image, int zlibLevel = 9);

// In place; rgba.size() must be a multiple of 4. Rounds to nearest.
void premultiplyAlpha(std::vector<uint8_t>& rgba);
void premultiplyAlpha(uint8_t* rgba, size_t size);
// Inverse of premultiplyAlpha (lossy at low alpha); fully transparent pixels become 0,0,0,0.
void unpremultiplyAlpha(std::vector<uint8_t>& rgba);
void unpremultiplyAlpha(uint8_t* rgba, size_t size);

}  // namespace engine
