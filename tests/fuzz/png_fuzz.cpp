// PNG images as the engine decodes them; a decoded image has the size it claims,
// the size the load-time check (which decodes nothing) reads from it. Our own decoder
// and the image library are held to each other: a file ours decodes, the library
// decodes to the same pixels (one exception, at holdToTheLibrary); ours may leave any
// file to the library, whose answer then stands. Each input is also tried
// with its chunk CRCs and zlib check value made right, so a change inside the image
// data reaches both decoders instead of stopping at a CRC.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/io/ImageCodec.h"

namespace {

uint32_t readBe32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void writeBe32(std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char(v >> (24 - 8 * k));
}

struct Piece {
    size_t at, len;
};

// Where the bytes of the first run of data chunks are.
std::vector<Piece> firstDataRun(const std::string& png) {
    std::vector<Piece> data;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = readBe32(png, at);
        if (len > png.size() - at - 12) break;
        const bool idat = std::memcmp(png.data() + at + 4, "IDAT", 4) == 0;
        if (idat) data.push_back({at + 8, len});
        if (!idat && !data.empty()) break;
        at += 12 + size_t(len);
    }
    return data;
}

std::string joined(const std::string& png, const std::vector<Piece>& data) {
    std::string z;
    for (const Piece& p : data) z.append(png, p.at, p.len);
    return z;
}

// The input with the Adler-32 after its first run of data chunks and every chunk's CRC
// recomputed; the input itself when it is not laid out as chunks.
std::string withChecksumsMadeRight(std::string png) {
    if (png.size() < 8) return png;
    const std::vector<Piece> data = firstDataRun(png);
    const std::string z = joined(png, data);
    // Decodes what deflate data there is (up to 4 MB of it) and writes its Adler-32
    // after it, back through the chunks the stream is spread over.
    if (z.size() > 2) {
        static std::vector<uint8_t> out(size_t(4) << 20);
        size_t in = 0, produced = 0;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (d &&
            libdeflate_deflate_decompress_ex(d, z.data() + 2, z.size() - 2, out.data(), out.size(),
                                             &in, &produced) == LIBDEFLATE_SUCCESS &&
            2 + in + 4 <= z.size()) {
            const uint32_t adler = libdeflate_adler32(1, out.data(), produced);
            for (size_t b = 0; b < 4; ++b) {
                size_t k = 2 + in + b;
                for (const Piece& p : data) {
                    if (k < p.len) {
                        png[p.at + k] = char(adler >> (24 - 8 * b));
                        break;
                    }
                    k -= p.len;
                }
            }
        }
        libdeflate_free_decompressor(d);
    }
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = readBe32(png, at);
        if (len > png.size() - at - 12) break;
        writeBe32(png, at + 8 + len, libdeflate_crc32(0, png.data() + at + 4, size_t(len) + 4));
        at += 12 + size_t(len);
    }
    return png;
}

// zlib's reason for refusing the first run of data chunks as a zlib stream; "" when it
// reads to the stream's end.
std::string zlibRefusal(const std::string& png) {
    const std::string z = joined(png, firstDataRun(png));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return "init";
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    zs.avail_in = uInt(z.size());
    static unsigned char sink[1 << 16];
    int rc;
    do {
        zs.next_out = sink;
        zs.avail_out = sizeof sink;
        rc = inflate(&zs, Z_NO_FLUSH);
    } while (rc == Z_OK);
    std::string why = rc == Z_STREAM_END ? "" : zs.msg ? zs.msg : "stream cut short";
    inflateEnd(&zs);
    return why;
}

// A file ours decodes, the library decodes to the same pixels. The one exception is
// deflate data with codes the format reserves or leaves unassigned, which libdeflate
// reads (as the nearest valid code) and zlib refuses: no file a tool writes has them,
// and what ours makes of them is well defined.
void holdToTheLibrary(const std::string& png) {
    std::optional<engine::Image> direct = engine::decodePngDirect(png);
    if (!direct) return;
    std::string err;
    std::optional<engine::Image> lib = engine::decodePngWithLibrary(png, &err);
    if (!lib) {
        const std::string why = zlibRefusal(png);
        if (why == "invalid distance code" || why == "invalid literal/length code" ||
            why == "too many length or distance symbols")
            return;
        std::fprintf(stderr, "the library refuses a file ours decodes: %s (zlib: \"%s\")\n",
                     err.c_str(), why.c_str());
        std::abort();
    }
    if (direct->width != lib->width || direct->height != lib->height || direct->rgba != lib->rgba) {
        std::fprintf(stderr, "ours and the library decode different pixels\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string err;
    auto img = engine::decodePng(input, &err);
    if (img && img->rgba.size() != size_t(img->width) * size_t(img->height) * 4) std::abort();
    auto checked = engine::checkPng(input, &err);
    if (img && checked && (checked->width != img->width || checked->height != img->height))
        std::abort();
    holdToTheLibrary(input);
    const std::string fixed = withChecksumsMadeRight(input);
    if (fixed != input) holdToTheLibrary(fixed);
    return 0;
}
