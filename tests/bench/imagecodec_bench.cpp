// Decoding room 1's atlas image, the largest a room's first entry decodes: our own
// decoder against the image library on the same bytes, in the same run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/io/AtlasContainer.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/ImageCodec.h"

using namespace engine;

namespace {

const std::string& room1AtlasPng() {
    static const std::string png = [] {
        std::ifstream in(std::string(TENROOMS_RES_DIR) + "/guanka/room1.pvr.ccz", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        AtlasDecodeResult r = tryDecodeAtlasImage(bytes, kDefaultAtlasKey);
        return r.png ? *r.png : std::string();
    }();
    return png;
}

void BM_DecodeRoom1Atlas(benchmark::State& state) {
    const std::string& png = room1AtlasPng();
    const bool direct = state.range(0) == 0;
    prepareImageDecoding();
    for (auto _ : state) {
        std::optional<Image> img = direct ? decodePngDirect(png) : decodePngWithLibrary(png);
        if (!img) {
            state.SkipWithError("room 1's atlas did not decode");
            break;
        }
        benchmark::DoNotOptimize(img->rgba.data());
    }
    state.SetLabel(direct ? "direct" : "library");
}
BENCHMARK(BM_DecodeRoom1Atlas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
