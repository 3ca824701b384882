// decodePng over libpng's own test images (the pngsuite and testpngs folders of its
// source, fixtures/pngsuite/ with their licence): every file libpng's simplified API
// reads as RGBA8 (16-bit values taken as the file's own, not as linear light) decodes
// to the same pixels, every file it refuses is refused. Files with a gamma or colour
// space chunk keep their stored values: they are held to libpng's plain reader with its
// expansions and no gamma step instead.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/ImageCodec.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(TENROOMS_TEST_DIR) / "engine" / "fixtures" / "pngsuite";

struct Decoded {
    bool ok = false;
    std::vector<uint8_t> rgba;
};

Decoded simplified(const std::string& bytes) {
    Decoded out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        // 16-bit values are the file's own, as 8-bit ones are: not taken as linear light.
        image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        image.format = PNG_FORMAT_RGBA;
        out.rgba.resize(PNG_IMAGE_SIZE(image));
        out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    }
    png_image_free(&image);
    return out;
}

struct Reader {
    const std::string* bytes;
    size_t at;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > r->bytes->size() - r->at) png_error(png, "read past the end");
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
}

void quiet(png_structp, png_const_charp) {}

// The stored values as RGBA8 through libpng's plain reader: palettes and low bit depths
// expanded, tRNS made alpha, grey made RGB, 16 bits scaled to 8, no gamma step.
// The frame holds nothing with a destructor between setjmp and libpng's longjmp.
bool storedValues(const std::string& bytes, std::vector<uint8_t>* rgba) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Reader reader{&bytes, 0};
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    rgba->assign(size_t(w) * h * 4, 0);
    for (png_uint_32 y = 0; y < h; ++y) rows->push_back(rgba->data() + size_t(y) * w * 4);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return true;
}

bool hasColourSpaceChunk(const std::string& bytes) {
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        const size_t len = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        for (const char* type : {"gAMA", "cHRM", "sRGB", "iCCP"})
            if (std::memcmp(p + 4, type, 4) == 0) return true;
        if (std::memcmp(p + 4, "IDAT", 4) == 0) return false;  // they come before the data
        at += 12 + len;
    }
    return false;
}

TEST(PngSuite, EveryFileDecodesAsLibpngReadsItOrIsRefused) {
    engine::prepareImageDecoding();
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(kSuite))
        if (e.path().extension() == ".png") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 180u);
    int decoded = 0, refused = 0, colourSpace = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(fs::relative(file, kSuite).string());
        const std::string bytes = testsupport::slurp(file);
        std::string error;
        std::optional<engine::Image> img = engine::decodePng(bytes, &error);
        const Decoded want = simplified(bytes);
        if (!want.ok) {
            EXPECT_FALSE(img) << "libpng refuses it";
            ++refused;
            continue;
        }
        ASSERT_TRUE(img) << error;
        if (!hasColourSpaceChunk(bytes)) {
            EXPECT_TRUE(img->rgba == want.rgba);
        } else {
            std::vector<uint8_t> stored;
            ASSERT_TRUE(storedValues(bytes, &stored));
            EXPECT_TRUE(img->rgba == stored);
            ++colourSpace;
        }
        ++decoded;
    }
    // Both kinds, so neither half of the test is empty.
    EXPECT_GT(refused, 10);
    EXPECT_GT(colourSpace, 20);
    EXPECT_GT(decoded - colourSpace, 50);
}

// The fault the suite found: a grey image's transparent grey level must come out
// transparent, and the other levels grey and opaque.
TEST(PngSuite, GreyWithTransparencyKeepsItsGreysAndAlpha) {
    engine::prepareImageDecoding();
    const std::string bytes = testsupport::slurp(kSuite / "testpngs" / "gray-1-tRNS.png");
    std::optional<engine::Image> img = engine::decodePng(bytes);
    ASSERT_TRUE(img);
    const Decoded want = simplified(bytes);
    ASSERT_TRUE(want.ok);
    for (size_t i = 0; i < img->rgba.size(); i += 4) {
        const uint8_t* px = &img->rgba[i];
        ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]) << "pixel " << i / 4 << " is not grey";
        ASSERT_TRUE(px[3] == 0 || px[3] == 255) << "pixel " << i / 4;
    }
    EXPECT_TRUE(img->rgba == want.rgba);
}

}  // namespace
