// Textures and atlases: the encrypted container (right key, wrong key, every
// kind of damage), PNG encode/decode, the texture cache with its missing
// marker and premultiplied flag, and plist atlases in the sprite-frame cache.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/io/AtlasContainer.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "support/TestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr AtlasKey kKey = {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u};

// A small image with every alpha class: opaque, partial and fully transparent.
Image testImage(int w, int h) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 37 + y * 11);
            p[1] = uint8_t(x * 5 + y * 71);
            p[2] = uint8_t(255 - x * 13);
            p[3] = uint8_t((x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 0);
        }
    }
    return img;
}

std::string testPng(int w = 7, int h = 5) { return encodePng(testImage(w, h)); }

// Captures log lines for the life of the object.
using testsupport::LogCapture;

TEST(AtlasCipher, XteaMatchesPublishedVectors) {
    struct Case {
        AtlasKey key;
        uint32_t in[2], out[2];
    };
    const AtlasKey k0123 = {0x00010203u, 0x04050607u, 0x08090a0bu, 0x0c0d0e0fu};
    const AtlasKey zero = {0, 0, 0, 0};
    const Case cases[] = {
        {k0123, {0x41424344u, 0x45464748u}, {0x497df3d0u, 0x72612cb5u}},
        {k0123, {0x41414141u, 0x41414141u}, {0xe78f2d13u, 0x744341d8u}},
        {zero, {0x41424344u, 0x45464748u}, {0xa0390589u, 0xf8b8efa5u}},
        {zero, {0x41414141u, 0x41414141u}, {0xed23375au, 0x821a8c2du}},
    };
    for (const Case& c : cases) {
        uint32_t v[2] = {c.in[0], c.in[1]};
        xteaEncryptBlock(v, c.key);
        EXPECT_EQ(v[0], c.out[0]);
        EXPECT_EQ(v[1], c.out[1]);
    }
}

TEST(AtlasContainer, RoundTripsAndIsDeterministic) {
    const std::string png = testPng();
    auto a = encodeAtlasImage(png, kKey);
    auto b = encodeAtlasImage(png, kKey);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(looksLikeAtlasContainer(*a));
    EXPECT_EQ(a->find("IHDR"), std::string::npos) << "PNG bytes visible in the container";

    LogCapture log;
    auto back = decodeAtlasImage(*a, kKey, "a.pvr.ccz");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, png);
    EXPECT_TRUE(log.lines().empty());

    // A different image gets a different nonce, so no keystream is shared.
    auto other = encodeAtlasImage(testPng(8, 5), kKey);
    ASSERT_TRUE(other);
    EXPECT_NE(a->substr(16, 8), other->substr(16, 8));
    EXPECT_FALSE(encodeAtlasImage("", kKey));
}

TEST(AtlasContainer, WrongKeyIsRefusedWithALogLine) {
    auto enc = encodeAtlasImage(testPng(), kKey);
    ASSERT_TRUE(enc);
    for (int word = 0; word < 4; ++word) {
        for (uint32_t bit : {1u, 0x80000000u}) {
            AtlasKey wrong = kKey;
            wrong[size_t(word)] ^= bit;
            LogCapture log;
            EXPECT_FALSE(decodeAtlasImage(*enc, wrong, "hud.pvr.ccz")) << word << " " << bit;
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find("hud.pvr.ccz"), std::string::npos);
            EXPECT_NE(log.lines()[0].find("wrong atlas key"), std::string::npos) << log.lines()[0];
        }
    }
}

// An atlas made before the container stored its PNG bytes as they are: flags 0, the
// PNG deflated again (res/ held only this form until then).
std::string deflatedFixture() {
    return testsupport::slurp(fs::path(TENROOMS_TEST_DIR) /
                              "engine/fixtures/atlas/deflated.pvr.ccz");
}

TEST(AtlasContainer, ReadsTheDeflatedFormAndWritesTheStoredOne) {
    const std::string old = deflatedFixture();
    ASSERT_GT(old.size(), kAtlasHeaderSize);
    ASSERT_EQ(old.substr(6, 2), std::string("\0\0", 2));
    auto png = decodeAtlasImage(old, kDefaultAtlasKey, "deflated.pvr.ccz");
    ASSERT_TRUE(png);
    std::string err;
    auto img = decodePng(*png, &err);
    ASSERT_TRUE(img) << err;
    // The two frames of the fixture's plist: an opaque blue corner on half-transparent
    // orange at (2, 2), a green disc at (10, 2).
    auto px = [&](int x, int y) {
        const uint8_t* p = &img->rgba[(size_t(y) * size_t(img->width) + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(2, 2), (std::vector<int>{0x20, 0x40, 0xc0, 255}));
    EXPECT_EQ(px(7, 5), (std::vector<int>{0xdf, 0x80, 0x20, 128}));
    EXPECT_EQ(px(12, 3), (std::vector<int>{0x30, 0xb0, 0x50, 255}));
    EXPECT_EQ(px(0, 0)[3], 0);

    // Written again: flags 1, the PNG bytes themselves after the key check, read back whole.
    auto stored = encodeAtlasImage(*png, kDefaultAtlasKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->substr(6, 2), std::string("\x01\0", 2));
    EXPECT_EQ(stored->size(), kAtlasHeaderSize + 8 + png->size());
    EXPECT_EQ(stored->substr(8, 16), old.substr(8, 16))
        << "length, CRC and nonce keep their meaning";
    auto back = tryDecodeAtlasImage(*stored, kDefaultAtlasKey);
    ASSERT_TRUE(back.png) << back.error;
    EXPECT_EQ(*back.png, *png);
}

TEST(AtlasContainer, EveryTruncationAndEveryFlippedByteIsRefused) {
    const std::string stored = *encodeAtlasImage(testPng(4, 3), kKey);
    struct Form {
        const char* name;
        std::string bytes;
        AtlasKey key;
    } forms[] = {{"stored", stored, kKey}, {"deflated", deflatedFixture(), kDefaultAtlasKey}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        auto good = tryDecodeAtlasImage(f.bytes, f.key);
        ASSERT_TRUE(good.png) << good.error;
        const std::string& png = *good.png;
        for (size_t n = 0; n < f.bytes.size(); ++n) {
            auto r = tryDecodeAtlasImage(std::string_view(f.bytes).substr(0, n), f.key);
            EXPECT_FALSE(r.png) << "truncated to " << n;
            EXPECT_FALSE(r.error.empty());
        }
        size_t refused = 0;
        for (size_t i = 0; i < f.bytes.size(); ++i) {
            for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xff)}) {
                std::string bad = f.bytes;
                bad[i] = char(uint8_t(bad[i]) ^ mask);
                // Flipping a padding bit at the end of deflate data changes nothing
                // decoded; anything else must be refused. Never different bytes.
                auto r = tryDecodeAtlasImage(bad, f.key);
                EXPECT_TRUE(!r.png || *r.png == png) << "byte " << i << " ^ " << int(mask);
                refused += !r.png;
            }
        }
        EXPECT_GE(refused, f.bytes.size() * 3 - (f.name == std::string("stored") ? 0 : 2));
        auto trailing = tryDecodeAtlasImage(f.bytes + "x", f.key);
        EXPECT_FALSE(trailing.png);
        EXPECT_NE(trailing.error.find("1 bytes after the"), std::string::npos) << trailing.error;
    }
}

TEST(AtlasContainer, HeaderFieldsAreCheckedWithReasons) {
    auto enc = encodeAtlasImage(testPng(), kKey);
    ASSERT_TRUE(enc);
    const std::string old = deflatedFixture();
    auto patched = [](std::string s, size_t off, const std::string& bytes) {
        s.replace(off, bytes.size(), bytes);
        return s;
    };
    struct Case {
        std::string bytes, reason;
        AtlasKey key = kKey;
    } cases[] = {
        {"", "bad magic"},
        {"\x89PNG\r\n\x1a\n", "bad magic"},
        {enc->substr(0, 20), "truncated header"},
        {patched(*enc, 4, std::string("\x02\x00", 2)), "version 2"},
        {patched(*enc, 6, std::string("\x03\x00", 2)), "flags 3"},
        {patched(*enc, 6, std::string("\x00\x80", 2)), "flags 32768"},
        {patched(*enc, 8, std::string("\0\0\0\0", 4)), "bad image length"},
        {patched(*enc, 8, std::string("\0\0\0\x0f", 4)), "truncated"},
        {patched(*enc, 12, std::string("\0\0\0\0", 4)), "CRC"},
        {enc->substr(0, kAtlasHeaderSize + 8), "no image data"},
        {enc->substr(0, enc->size() - 3), "truncated"},
        // The deflated form: a huge claimed length over a few bytes is refused before
        // allocating it, and each form read as the other fails its own checks.
        {patched(old, 8, std::string("\0\0\0\x0f", 4)), "does not fit", kDefaultAtlasKey},
        {patched(old, 6, std::string("\x01\x00", 2)), "after the image data", kDefaultAtlasKey},
        {patched(*enc, 6, std::string("\x00\x00", 2)), "corrupt compressed data"},
    };
    for (const Case& c : cases) {
        auto r = tryDecodeAtlasImage(c.bytes, c.key);
        EXPECT_FALSE(r.png);
        EXPECT_NE(r.error.find(c.reason), std::string::npos)
            << "want \"" << c.reason << "\", got \"" << r.error << "\"";
    }
}

TEST(ImageCodec, EncodeIsDeterministicAndDecodesBackExactly) {
    for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {64, 3}, {3, 64}}) {
        Image img = testImage(w, h);
        std::string a = encodePng(img), b = encodePng(testImage(w, h));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b);
        std::string err;
        auto back = decodePng(a, &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        EXPECT_EQ(back->rgba, img.rgba) << w << "x" << h;
    }
    EXPECT_EQ(encodePng(Image{2, 2, std::vector<uint8_t>(15)}), "");
    EXPECT_EQ(encodePng(Image{}), "");
}

TEST(ImageCodec, BadPngBytesGiveAReasonNotAnImage) {
    const std::string png = testPng();
    std::string huge = png;  // IHDR claims 100000 x 100000
    huge.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
    std::string badData = png;
    badData[png.size() - 20] ^= 0x55;  // inside IDAT: the chunk CRC no longer matches
    // A data chunk claiming 500 MB in a small file: refused before the decoder streams
    // the claimed length through zlib (which would take half a minute).
    std::string longChunk = png;
    size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    longChunk.replace(idat - 4, 4, std::string("\x21\x00\x00\xbe", 4));
    for (const std::string& bytes :
         {std::string(), std::string("GIF89a......................."), png.substr(0, 40),
          png.substr(0, png.size() / 2), huge, badData, longChunk}) {
        std::string err;
        EXPECT_FALSE(decodePng(bytes, &err)) << bytes.size();
        EXPECT_FALSE(err.empty());
    }
    std::string err;
    decodePng(longChunk, &err);
    EXPECT_NE(err.find("claims 553648318 bytes, past the end"), std::string::npos) << err;
}

// PNG pieces for the decoder tests: a chunk with its CRC, zlib data, and rows of
// filtered bytes (any bytes are valid filtered data, so every filter type is reached
// without writing a filter here).
std::string pngChunk(const char* type, std::string_view data) {
    std::string c;
    for (int k = 3; k >= 0; --k) c.push_back(char(data.size() >> (8 * k)));
    c.append(type, 4);
    c.append(data);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(data.size() + 4));
    for (int k = 3; k >= 0; --k) c.push_back(char(crc >> (8 * k)));
    return c;
}

std::string zlibOf(const std::string& raw, int level = 6) {
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &n,
                        reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), level),
              Z_OK);
    z.resize(n);
    return z;
}

// Row y has filter type y % 5 (or `filter` when given) and pseudo-random bytes.
std::string filteredRows(int h, size_t rowBytes, int filter = -1) {
    std::string raw;
    uint32_t r = 12345;
    for (int y = 0; y < h; ++y) {
        raw.push_back(char(filter < 0 ? y % 5 : filter));
        for (size_t i = 0; i < rowBytes; ++i) {
            r = r * 1103515245u + 12345u;
            // Runs and steps too, so the data is not all noise.
            raw.push_back(char(i % 7 < 3 ? (r >> 16) : i * 3));
        }
    }
    return raw;
}

struct PngParts {
    int w = 7, h = 6;
    uint8_t depth = 8, colour = 6, interlace = 0;
    std::string before;        // chunks between the header and the data
    std::string z;             // the zlib stream
    size_t split = 0;          // data chunk size; 0 for one chunk
    bool emptyChunks = false;  // a zero-length data chunk before and between the others
    std::string after = pngChunk("IEND", "");
};

std::string pngOf(const PngParts& p) {
    std::string ihdr;
    for (uint32_t v : {uint32_t(p.w), uint32_t(p.h)})
        for (int k = 3; k >= 0; --k) ihdr.push_back(char(v >> (8 * k)));
    ihdr += {char(p.depth), char(p.colour), 0, 0, char(p.interlace)};
    std::string out = "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + p.before;
    const size_t step = p.split ? p.split : p.z.size();
    for (size_t at = 0; at < p.z.size(); at += step) {
        if (p.emptyChunks) out += pngChunk("IDAT", "");
        out += pngChunk("IDAT", std::string_view(p.z).substr(at, step));
    }
    return out + p.after;
}

// decodePng's answer is the library's: the same pixels or the same refusal.
void expectSameAsLibrary(const std::string& png) {
    std::string err, libErr;
    auto img = decodePng(png, &err);
    auto lib = decodePngWithLibrary(png, &libErr);
    ASSERT_EQ(bool(img), bool(lib)) << (img ? libErr : err);
    if (img) {
        EXPECT_EQ(img->width, lib->width);
        EXPECT_EQ(img->height, lib->height);
        EXPECT_TRUE(img->rgba == lib->rgba) << "pixels differ";
    } else {
        EXPECT_EQ(err, libErr);
        EXPECT_FALSE(err.empty());
    }
}

TEST(ImageCodec, EveryShippedImageDecodesDirectlyToTheLibrarysPixels) {
    std::vector<std::pair<std::string, std::string>> pngs;  // name, PNG bytes
    for (const auto& e : fs::recursive_directory_iterator(TENROOMS_RES_DIR)) {
        const std::string name = e.path().string();
        if (name.ends_with(".png")) {
            pngs.emplace_back(name, testsupport::slurp(e.path()));
        } else if (name.ends_with(".pvr.ccz")) {
            auto r = tryDecodeAtlasImage(testsupport::slurp(e.path()), kDefaultAtlasKey);
            ASSERT_TRUE(r.png) << name << ": " << r.error;
            pngs.emplace_back(name, std::move(*r.png));
        }
    }
    pngs.emplace_back("deflated fixture",
                      *decodeAtlasImage(deflatedFixture(), kDefaultAtlasKey, "deflated.pvr.ccz"));
    ASSERT_GT(pngs.size(), 20u);
    for (const auto& [name, png] : pngs) {
        SCOPED_TRACE(name);
        auto direct = decodePngDirect(png);
        std::string err;
        auto lib = decodePngWithLibrary(png, &err);
        ASSERT_TRUE(direct);
        ASSERT_TRUE(lib) << err;
        EXPECT_EQ(direct->width, lib->width);
        EXPECT_EQ(direct->height, lib->height);
        EXPECT_TRUE(direct->rgba == lib->rgba) << "pixels differ";
    }
}

// Files made to reach every branch of the direct decoder, and damage in its part of
// the file: each is taken directly (`direct`) or left to the library, and decodePng
// answers as the library does either way.
TEST(ImageCodec, DirectDecodingAgreesWithTheLibraryOnEveryKindOfFile) {
    const std::string rgba = filteredRows(6, size_t(7) * 4), rgb = filteredRows(6, size_t(7) * 3);
    auto with = [](auto change) {
        PngParts p;
        p.z = zlibOf(filteredRows(6, size_t(7) * 4));
        change(p);
        return pngOf(p);
    };
    std::string badAdler = zlibOf(rgba);
    badAdler.back() ^= 1;
    std::string smallWindow = zlibOf(rgba);  // a 256-byte window claimed; no match reaches past it
    smallWindow[0] = 0x08;
    smallWindow[1] = char(31 - (0x08 * 256) % 31);
    const std::string wide = filteredRows(40, size_t(300) * 4, 4);
    struct Case {
        const char* name;
        std::string png;
        bool direct;
    } cases[] = {
        {"every filter, RGBA", with([](PngParts&) {}), true},
        {"every filter, RGB", with([&](PngParts& p) { p.colour = 2, p.z = zlibOf(rgb); }), true},
        {"stored blocks", with([&](PngParts& p) { p.z = zlibOf(rgba, 0); }), true},
        {"rows wide enough for whole blocks, Paeth",
         with([&](PngParts& p) { p.w = 300, p.h = 40, p.z = zlibOf(wide); }), true},
        {"one byte per data chunk", with([](PngParts& p) { p.split = 1; }), true},
        {"empty data chunks between", with([](PngParts& p) { p.split = 9, p.emptyChunks = true; }),
         true},
        {"bytes after the zlib stream", with([](PngParts& p) { p.z += "junk"; }), true},
        {"no end chunk", with([](PngParts& p) { p.after = ""; }), true},
        {"bad filter type", with([&](PngParts& p) {
             std::string raw = rgba;
             raw[size_t(3) * (1 + 7 * 4)] = 5;
             p.z = zlibOf(raw);
         }),
         false},
        {"data chunks cut short", with([](PngParts& p) { p.z.resize(p.z.size() / 2); }), false},
        // Without the IEND the decoder adds, the library's reader goes past the end of
        // this one for ever.
        {"data cut short, the file ending in an empty data chunk", with([](PngParts& p) {
             p.z.resize(p.z.size() / 2);
             p.after = pngChunk("IDAT", "");
         }),
         false},
        {"zlib stream a row short",
         with([&](PngParts& p) { p.z = zlibOf(rgba.substr(0, size_t(5) * (1 + 7 * 4))); }), false},
        {"zlib stream a row long",
         with([&](PngParts& p) { p.z = zlibOf(rgba + rgba.substr(0, 29)); }), false},
        {"adler32 wrong", with([&](PngParts& p) { p.z = badAdler; }), false},
        {"window under 32 KB", with([&](PngParts& p) { p.z = smallWindow; }), false},
        {"data chunk CRC wrong",
         [&] {
             std::string png = with([](PngParts&) {});
             png[png.size() - 13] ^= 1;
             return png;
         }(),
         false},
        {"a chunk before the data", with([](PngParts& p) { p.before = pngChunk("tEXt", "a\0b"); }),
         false},
        {"RGB with a transparent colour", with([&](PngParts& p) {
             p.colour = 2, p.z = zlibOf(rgb);
             p.before = pngChunk("tRNS", std::string("\0\x10\0\x20\0\x30", 6));
         }),
         false},
        {"grey", with([](PngParts& p) { p.colour = 0, p.z = zlibOf(filteredRows(6, 7)); }), false},
        {"16 bits",
         with([](PngParts& p) { p.depth = 16, p.z = zlibOf(filteredRows(6, size_t(7) * 8)); }),
         false},
        {"interlaced", with([](PngParts& p) { p.interlace = 1; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool(decodePngDirect(c.png)), c.direct);
        expectSameAsLibrary(c.png);
    }
}

// Deflate data that uses a distance code the format reserves (30), in a file with every
// checksum right: zlib refuses it, libdeflate reads it as the largest distance. Only a
// made file has such data; the direct decoder's pixels for it are still well defined.
TEST(ImageCodec, AReservedDeflateCodeDecodesDirectlyWhereTheLibraryRefusedIt) {
    struct Bits {
        std::string out;
        int used = 8;
        void put(uint32_t v, int n) {  // low bit first
            for (int i = 0; i < n; ++i) {
                if (used == 8) out.push_back(0), used = 0;
                out.back() = char(uint8_t(out.back()) | ((v >> i) & 1) << used++);
            }
        }
        void code(uint32_t v, int n) {  // Huffman codes go high bit first
            for (int i = n - 1; i >= 0; --i) put(v >> i, 1);
        }
    } bits;
    bits.put(1, 1);  // the last block, fixed codes
    bits.put(1, 2);
    bits.code(0x30, 8);  // one zero byte,
    for (int i = 0; i < 96; ++i) {
        bits.code(0xc5, 8);  // then 96 copies of 258 bytes from 1 back,
        bits.code(0, 5);
    }
    bits.code(1, 7);  // 3 bytes from distance code 30 (24577 back),
    bits.code(30, 5);
    bits.put(0, 13);
    for (int i = 0; i < 11; ++i) bits.code(0x30, 8);  // 11 more zeros: 751 rows of 33
    bits.code(0, 7);
    const std::string zeros(size_t(751) * 33, '\0');
    const uLong adler =
        adler32(1L, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    PngParts p;
    p.w = 8, p.h = 751;
    p.z = "\x78\x01" + bits.out;
    for (int k = 3; k >= 0; --k) p.z.push_back(char(adler >> (8 * k)));
    const std::string png = pngOf(p);

    std::string err;
    EXPECT_FALSE(decodePngWithLibrary(png, &err));
    auto img = decodePng(png, &err);
    ASSERT_TRUE(img) << err;
    EXPECT_EQ(img->rgba, std::vector<uint8_t>(size_t(8) * 751 * 4, 0));
    // The same rows in a valid stream decode alike both ways.
    p.z = zlibOf(zeros);
    expectSameAsLibrary(pngOf(p));
}

TEST(ImageCodec, PremultiplyRoundsAndUnpremultiplyInverts) {
    std::vector<uint8_t> px = {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255, 255, 1, 0, 1};
    premultiplyAlpha(px);
    EXPECT_EQ(px,
              (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255, 1, 0, 0, 1}));
    unpremultiplyAlpha(px);
    EXPECT_EQ(px,
              (std::vector<uint8_t>{199, 100, 50, 128, 0, 0, 0, 0, 10, 20, 30, 255, 255, 0, 0, 1}));
}

// An asset root in a fresh temp folder; caches and settings reset around each test.
class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-tex-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        FileUtils::getInstance()->setDefaultRoot(root.string());
        reset();
    }
    void TearDown() override {
        reset();
        texture_settings::setAtlasKey(kDefaultAtlasKey[0], kDefaultAtlasKey[1], kDefaultAtlasKey[2],
                                      kDefaultAtlasKey[3]);
        texture_settings::setPvrImagesHavePremultipliedAlpha(false);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void reset() {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->removeAllTextures();
    }
    void write(const std::string& name, const std::string& bytes) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    void writeAtlas(const std::string& name, const Image& img, const AtlasKey& key) {
        auto enc = encodeAtlasImage(encodePng(img), key);
        ASSERT_TRUE(enc);
        write(name, *enc);
    }
    // A 40 x 30 atlas image with two frames, in a language folder.
    void writeTwoFrameAtlas() {
        writeAtlas("CN/yuyan.pvr.ccz", testImage(40, 30), kDefaultAtlasKey);
        write("CN/yuyan.plist",
              writeAtlasPlist("yuyan.pvr.ccz",
                              {{"kaishianniuCN.png", 0, 0, 24, 10}, {"fant.png", 24, 10, 16, 20}}));
    }
    fs::path root;
};

TEST_F(AssetTest, PvrImagesArePremultipliedOnlyWhenTheFlagIsOn) {
    Image img;
    img.width = 2;
    img.height = 1;
    img.rgba = {200, 100, 50, 128, 10, 20, 30, 255};
    // Written with the default key and loaded without setting one: the default is in force.
    writeAtlas("a.pvr.ccz", img, kDefaultAtlasKey);
    write("a.png", encodePng(img));

    struct Case {
        bool flag;
        const char* file;
        bool premultiplied;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {false, "a.pvr.ccz", false, {200, 100, 50, 128, 10, 20, 30, 255}},
        {true, "a.pvr.ccz", true, {100, 50, 25, 128, 10, 20, 30, 255}},
        {true, "a.png", false, {200, 100, 50, 128, 10, 20, 30, 255}},
    };
    for (const Case& c : cases) {
        reset();
        texture_settings::setPvrImagesHavePremultipliedAlpha(c.flag);
        Texture* t = TextureCache::getInstance()->addImage(c.file);
        ASSERT_FALSE(t->isMissingMarker()) << c.file;
        EXPECT_EQ(t->hasPremultipliedAlpha(), c.premultiplied) << c.file << " flag " << c.flag;
        EXPECT_EQ(t->getPixels(), c.pixels) << c.file << " flag " << c.flag;
        EXPECT_EQ(t->getName(), c.file);
        EXPECT_EQ(TextureCache::getInstance()->addImage(c.file), t) << "cached by name";
        EXPECT_EQ(TextureCache::getInstance()->getTextureForKey(c.file), t);
    }
}

TEST_F(AssetTest, UnloadableImagesGiveTheMarkerAndOneLogLineEach) {
    writeAtlas("wrongkey.pvr.ccz", testImage(4, 4), kKey);  // not the key in force
    write("garbage.png", "this is not a png");
    write("garbage.pvr.ccz", std::string(64, '\x7f'));
    auto* tc = TextureCache::getInstance();
    Texture* marker = tc->getMissingMarker();
    ASSERT_TRUE(marker->isMissingMarker());
    // Magenta and black cells, opaque.
    const auto& px = marker->getPixels();
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4),
              (std::vector<uint8_t>{255, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 32, px.begin() + 36),
              (std::vector<uint8_t>{0, 0, 0, 255}));

    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"nothere.png", "not found"},
        {"wrongkey.pvr.ccz", "wrong atlas key"},
        {"garbage.png", "not a PNG"},
        {"garbage.pvr.ccz", "bad magic"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(tc->addImage(c.file), marker);
        EXPECT_EQ(tc->addImage(c.file), marker);
        EXPECT_TRUE(tc->isMissing(c.file));
        EXPECT_EQ(tc->getTextureForKey(c.file), nullptr);
        ASSERT_EQ(log.lines().size(), 1u) << c.file;
        EXPECT_NE(log.lines()[0].find(std::string("texture missing: ") + c.file), std::string::npos)
            << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
    }

    // Setting the right key and clearing the cache makes the same file load.
    texture_settings::setAtlasKey(kKey[0], kKey[1], kKey[2], kKey[3]);
    tc->removeAllTextures();
    EXPECT_FALSE(tc->addImage("wrongkey.pvr.ccz")->isMissingMarker());
    EXPECT_FALSE(tc->isMissing("wrongkey.pvr.ccz"));
}

// Decoding several images on worker threads gives what loading them one by one
// gives: the same pixels, the same premultiplication, the same one log line for each
// image that cannot be loaded.
TEST_F(AssetTest, PreloadMatchesLoadingOneByOne) {
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    for (int i = 0; i < 6; ++i)
        writeAtlas("a" + std::to_string(i) + ".pvr.ccz", testImage(20 + i, 9), kDefaultAtlasKey);
    write("plain.png", encodePng(testImage(7, 5)));
    write("garbage.png", "this is not a png");
    std::vector<std::string> names = {"plain.png", "garbage.png", "nothere.png", "plain.png"};
    for (int i = 0; i < 6; ++i) names.push_back("a" + std::to_string(i) + ".pvr.ccz");
    auto* tc = TextureCache::getInstance();
    std::vector<std::vector<uint8_t>> oneByOne;
    for (size_t i = 0; i < names.size(); ++i)
        oneByOne.push_back(tc->addImage(names[i])->getPixels());
    reset();

    LogCapture log;
    tc->preload(names);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(tc->isMissing("garbage.png"));
    EXPECT_TRUE(tc->isMissing("nothere.png"));
    for (size_t i = 0; i < names.size(); ++i) {
        Texture* t = tc->getTextureForKey(names[i]);
        if (tc->isMissing(names[i])) continue;
        ASSERT_NE(t, nullptr) << names[i];
        EXPECT_EQ(t->getPixels(), oneByOne[i]) << names[i];
        EXPECT_EQ(t->hasPremultipliedAlpha(), names[i].find(".pvr.ccz") != std::string::npos);
    }
    tc->preload(names);  // all cached or known missing: nothing more is said
    EXPECT_EQ(log.lines().size(), 2u);
}

// A PNG, plain or in a container, is decoded when first drawn, not when loaded;
// once the renderer has its copy the texture lets its own go, and makes it again
// from the PNG bytes (kept: the file may be gone) when the renderer needs it once more.
TEST_F(AssetTest, PngsAreDecodedWhenFirstDrawnAndLeftToTheRenderer) {
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    write("plain.png", testPng(7, 5));
    writeAtlas("a.pvr.ccz", testImage(4, 3), kDefaultAtlasKey);
    auto* tc = TextureCache::getInstance();
    Texture* plain = tc->addImage("plain.png");
    Texture* atlas = tc->addImage("a.pvr.ccz");
    EXPECT_EQ(plain->getContentSize(), Size(7, 5));
    EXPECT_FALSE(plain->hasPixels());
    EXPECT_EQ(atlas->getContentSize(), Size(4, 3));  // opened to learn its size
    EXPECT_FALSE(atlas->hasPixels());

    auto r = SdlRenderer::createOffscreen(854, 480);
    ASSERT_TRUE(r);
    const Size design(854, 480);
    auto draw = [&] {
        RenderQueue q;
        addTexturedQuad(q, AffineTransform::identity(), plain, Rect(0, 0, 427, 480),
                        Rect(0, 0, 7, 5), Color4B{255, 255, 255, 255});
        addTexturedQuad(q, AffineTransform::identity(), atlas, Rect(427, 0, 427, 480),
                        Rect(0, 0, 4, 3), Color4B{255, 255, 255, 255});
        r->render(q, design, Color4B{0, 0, 0, 255});
        auto img = r->readPixels();
        EXPECT_TRUE(img);
        // Texel (0, 0) of each, opaque: (0, 0, 255).
        for (int x : {30, 460}) {
            const uint8_t* p = &img->rgba[(size_t(30) * 854 + size_t(x)) * 4];
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0, 255})) << x;
        }
    };
    draw();
    EXPECT_FALSE(plain->hasPixels());
    EXPECT_FALSE(atlas->hasPixels());
    EXPECT_EQ(tc->getMemoryUse().pixelBytes, 0u);
    EXPECT_GT(tc->getMemoryUse().encodedBytes, 0u);

    // A lost device: every upload made again, from the bytes the textures kept.
    fs::remove(root / "plain.png");
    fs::remove(root / "a.pvr.ccz");
    r->releaseAllTextures();
    draw();
    // Asked for, the pixels are the file's, premultiplied for the container.
    EXPECT_EQ(plain->getPixels(), testImage(7, 5).rgba);
    std::vector<uint8_t> premultiplied = testImage(4, 3).rgba;
    premultiplyAlpha(premultiplied);
    EXPECT_EQ(atlas->getPixels(), premultiplied);
}

// Damage a PNG's CRCs show is refused when it is loaded; damage they cannot show
// (a broken stream under correct CRCs) is found when it is decoded: one log line,
// and the checker where the image would be.
TEST_F(AssetTest, DamagedPngsAreRefusedWhenLoadedOrShownAsTheMarkerWhenDrawn) {
    std::string png = testPng(7, 5);
    const size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string flipped = png;
    flipped[idat + 6] ^= 0x40;
    write("flipped.png", flipped);
    std::string broken = png;
    const uint32_t len = uint32_t(uint8_t(png[idat - 4])) << 24 |
                         uint32_t(uint8_t(png[idat - 3])) << 16 |
                         uint32_t(uint8_t(png[idat - 2])) << 8 | uint32_t(uint8_t(png[idat - 1]));
    for (uint32_t i = 2; i < len; ++i) broken[idat + 4 + i] = char(0xff);  // not deflate
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(broken.data() + idat), uInt(len + 4));
    for (int k = 0; k < 4; ++k) broken[idat + 4 + len + size_t(k)] = char(crc >> (24 - 8 * k));
    write("broken.png", broken);

    auto* tc = TextureCache::getInstance();
    LogCapture log;
    EXPECT_TRUE(tc->addImage("flipped.png")->isMissingMarker());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("texture missing: flipped.png"), std::string::npos);
    EXPECT_NE(log.lines()[0].find("CRC"), std::string::npos) << log.lines()[0];

    Texture* t = tc->addImage("broken.png");
    EXPECT_FALSE(t->isMissingMarker());
    EXPECT_EQ(log.lines().size(), 1u);
    const std::vector<uint8_t>& px = t->getPixels();
    EXPECT_TRUE(t->isMissingMarker());
    EXPECT_EQ(px.size(), size_t(7 * 5 * 4));
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4),
              (std::vector<uint8_t>{255, 0, 255, 255}));
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[1].find("texture missing: broken.png"), std::string::npos)
        << log.lines()[1];
    t->getPixels();
    EXPECT_EQ(log.lines().size(), 2u);  // said once
}

// A scene decodes up front what it shows; images under a hidden node wait for
// their first draw.
TEST_F(AssetTest, SceneLoadingLeavesHiddenSpritesToTheirFirstDraw) {
    write("shown.png", testPng(3, 3));
    write("hidden.png", testPng(4, 4));
    Ref<Node> scene = SceneLoader::createNodeFromString(R"(<scene version="1"><node name="root">
        <node type="Sprite" name="a" image="shown.png"/>
        <node name="view2" visible="false"><node type="Sprite" name="b" image="hidden.png"/></node>
      </node></scene>)",
                                                        "scene.csb");
    ASSERT_TRUE(scene);
    auto* tc = TextureCache::getInstance();
    ASSERT_TRUE(tc->getTextureForKey("shown.png"));
    ASSERT_TRUE(tc->getTextureForKey("hidden.png"));
    EXPECT_TRUE(tc->getTextureForKey("shown.png")->hasPixels());
    EXPECT_FALSE(tc->getTextureForKey("hidden.png")->hasPixels());
}

// The same through nesting: every level is reached, the walk climbs back out of deep
// subtrees to their parents' siblings, and a hidden node's whole subtree waits,
// even where a node inside it says it is visible. The root is read even when hidden.
TEST_F(AssetTest, SceneLoadingDecodesWhatIsShownAtEveryDepth) {
    const char* shown[] = {"s1.png", "s2.png", "s3.png", "s4.png", "s5.png"};
    const char* waiting[] = {"h1.png", "h2.png", "h3.png"};
    for (const char* n : shown) write(n, testPng(2, 2));
    for (const char* n : waiting) write(n, testPng(2, 2));
    Ref<Node> scene = SceneLoader::createNodeFromString(R"(<scene version="1">
      <node name="root" visible="false">
        <node type="Sprite" name="a" image="s1.png"/>
        <node name="g1"><node name="g2"><node name="g3">
          <node type="Sprite" name="b" image="s2.png"/>
        </node></node>
          <node type="Sprite" name="c" image="s3.png" visible="true"/>
        </node>
        <node name="h" visible="false">
          <node type="Sprite" name="d" image="h1.png"/>
          <node name="h2" visible="true"><node type="Sprite" name="e" image="h2.png"/></node>
        </node>
        <node type="Sprite" name="f" image="h3.png" visible="false"/>
        <node type="Sprite" name="g" image="s4.png"><node type="Sprite" name="i" image="s5.png"/></node>
      </node></scene>)",
                                                        "scene.csb");
    ASSERT_TRUE(scene);
    auto* tc = TextureCache::getInstance();
    for (const char* n : shown) {
        ASSERT_TRUE(tc->getTextureForKey(n)) << n;
        EXPECT_TRUE(tc->getTextureForKey(n)->hasPixels()) << n;
    }
    for (const char* n : waiting) {
        ASSERT_TRUE(tc->getTextureForKey(n)) << n;
        EXPECT_FALSE(tc->getTextureForKey(n)->hasPixels()) << n;
    }
}

TEST_F(AssetTest, PlistFramesResolveTheirImageNextToThePlist) {
    writeTwoFrameAtlas();
    auto* sfc = SpriteFrameCache::getInstance();
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("CN/yuyan.plist"));
    SpriteFrame* a = sfc->getSpriteFrameByName("kaishianniuCN.png");
    SpriteFrame* b = sfc->getSpriteFrameByName("fant.png");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getRect(), Rect(0, 0, 24, 10));
    EXPECT_EQ(b->getRect(), Rect(24, 10, 16, 20));
    EXPECT_EQ(a->getTexture(), b->getTexture());
    EXPECT_EQ(a->getTexture(), TextureCache::getInstance()->getTextureForKey("CN/yuyan.pvr.ccz"));

    auto sprite = Sprite::createWithSpriteFrameName("fant.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getContentSize(), Size(16, 20));
    EXPECT_EQ(sprite->getSpriteFrame(), b);

    sfc->removeSpriteFrames();
    EXPECT_FALSE(sfc->hasSpriteFrame("fant.png"));
}

// Loading an atlas again reuses what it added, unless something took its place:
// another atlas over one of its names, or its texture dropped from the cache.
TEST_F(AssetTest, ReloadingAnAtlasRestoresWhatChangedSinceAndSkipsTheRest) {
    writeTwoFrameAtlas();
    auto* sfc = SpriteFrameCache::getInstance();
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("CN/yuyan.plist"));
    SpriteFrame* first = sfc->getSpriteFrameByName("fant.png");
    fs::remove(root / "CN/yuyan.plist");  // a repeat that re-read the file would fail
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("CN/yuyan.plist"));
    EXPECT_EQ(sfc->getSpriteFrameByName("fant.png"), first);

    writeTwoFrameAtlas();
    auto other =
        SpriteFrame::create(TextureCache::getInstance()->getMissingMarker(), Rect(0, 0, 1, 1));
    sfc->addSpriteFrame(other.get(), "fant.png");
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("CN/yuyan.plist"));
    EXPECT_EQ(sfc->getSpriteFrameByName("fant.png")->getRect(), Rect(24, 10, 16, 20));

    TextureCache::getInstance()->removeAllTextures();
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("CN/yuyan.plist"));
    EXPECT_EQ(sfc->getSpriteFrameByName("fant.png")->getTexture(),
              TextureCache::getInstance()->getTextureForKey("CN/yuyan.pvr.ccz"));
}

TEST_F(AssetTest, ExplicitTextureNameOverridesThePlistsImage) {
    writeAtlas("shared/hud.pvr.ccz", testImage(40, 30), kDefaultAtlasKey);
    write("zhujiemui.plist", writeAtlasPlist("elsewhere.pvr.ccz", {{"xuanzong.png", 1, 2, 3, 4}}));
    auto* sfc = SpriteFrameCache::getInstance();
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("zhujiemui.plist", "shared/hud.pvr.ccz"));
    ASSERT_TRUE(sfc->hasSpriteFrame("xuanzong.png"));
    EXPECT_EQ(sfc->getSpriteFrameByName("xuanzong.png")->getTexture()->getName(),
              "shared/hud.pvr.ccz");
}

TEST_F(AssetTest, UnknownFrameLogsOnceAndDrawsTheMarker) {
    writeTwoFrameAtlas();
    auto* sfc = SpriteFrameCache::getInstance();
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("CN/yuyan.plist"));
    LogCapture log;
    EXPECT_EQ(sfc->getSpriteFrameByName("kaishianniuEN.png"), nullptr);
    EXPECT_EQ(sfc->getSpriteFrameByName("kaishianniuEN.png"), nullptr);
    auto sprite = Sprite::createWithSpriteFrameName("kaishianniuEN.png");
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->getTexture()->isMissingMarker());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("sprite frame missing: kaishianniuEN.png"), 1);
}

TEST_F(AssetTest, BadPlistsAreRefusedWithTheFileNamed) {
    writeAtlas("img.pvr.ccz", testImage(8, 8), kDefaultAtlasKey);
    const std::string good = writeAtlasPlist("img.pvr.ccz", {{"f.png", 0, 0, 8, 8}});
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        std::string xml, reason;
    } cases[] = {
        {good.substr(0, good.size() / 2), "malformed XML"},
        {"<root><dict/></root>", "expected <plist><dict>"},
        {replaced("<key>metadata</key>", "<key>meta</key>"), "no metadata"},
        {replaced("<key>image</key>", "<key>img</key>"), "names no image"},
        {replaced("<key>format</key><integer>1", "<key>format</key><integer>2"), "format"},
        {replaced("<key>frames</key>", "<key>frame</key>"), "no frames"},
        {replaced("img.pvr.ccz", "none.pvr.ccz"), "cannot be loaded"},
    };
    auto* sfc = SpriteFrameCache::getInstance();
    for (const Case& c : cases) {
        write("bad.plist", c.xml);
        LogCapture log;
        EXPECT_FALSE(sfc->addSpriteFramesWithFile("bad.plist")) << c.reason;
        EXPECT_FALSE(sfc->hasSpriteFrame("f.png")) << c.reason;
        EXPECT_EQ(log.count("atlas bad.plist: "), 1) << c.reason;
        EXPECT_EQ(log.count(c.reason), 1) << c.reason;
    }
    LogCapture log;
    EXPECT_FALSE(sfc->addSpriteFramesWithFile("absent.plist"));
    EXPECT_EQ(log.count("atlas absent.plist: file not found"), 1);
}

TEST_F(AssetTest, BadFramesAreSkippedAndTheRestLoad) {
    writeAtlas("img.pvr.ccz", testImage(16, 16), kDefaultAtlasKey);
    std::string xml = writeAtlasPlist("img.pvr.ccz", {{"ok.png", 0, 0, 16, 16},
                                                      {"text.png", 0, 0, 4, 4},
                                                      {"empty.png", 0, 0, 0, 4},
                                                      {"outside.png", 10, 10, 8, 2}});
    // "text.png" gets an x that is not an integer.
    size_t at = xml.find("<integer>", xml.find("text.png"));
    xml.replace(at, std::string("<integer>0").size(), "<integer>12abc");
    write("mixed.plist", xml);
    LogCapture log;
    auto* sfc = SpriteFrameCache::getInstance();
    ASSERT_TRUE(sfc->addSpriteFramesWithFile("mixed.plist"));
    EXPECT_TRUE(sfc->hasSpriteFrame("ok.png"));
    for (const char* name : {"text.png", "empty.png", "outside.png"}) {
        EXPECT_FALSE(sfc->hasSpriteFrame(name)) << name;
        EXPECT_EQ(log.count(std::string("\"") + name + "\""), 1) << name;
    }
}

TEST(AtlasPlist, WriteThenParseKeepsNamesAndOrder) {
    const std::vector<AtlasFrame> frames = {
        {"z&<last>\".png", 1, 2, 3, 4}, {"开始CN.png", 0, 0, 10, 20}, {" spaced .png", 5, 6, 7, 8}};
    const std::string xml = writeAtlasPlist("dir & co.pvr.ccz", frames);
    EXPECT_EQ(xml, writeAtlasPlist("dir & co.pvr.ccz", frames));
    auto desc = parseAtlasPlist(xml, "t.plist");
    ASSERT_TRUE(desc);
    EXPECT_EQ(desc->image, "dir & co.pvr.ccz");
    EXPECT_EQ(desc->frames, frames);
}

}  // namespace
