// Prints to_chars / from_chars / bit_cast results for a table of values. Built natively and
// for the browser (with web/compat/StdCompat.h); the two outputs must be the same, so the
// store's numbers read and write alike in both programs.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

int main() {
    const float floats[] = {
        0.1f,        1.0f,       3.14159f, 1e-7f,
        123456789.f, -2.5f,      0.0f,     -0.0f,
        1e30f,       100.f,      1234.5f,  0.001f,
        1e-4f,       16777216.f, 3.4e38f,  std::numeric_limits<float>::denorm_min(),
        0.3f,        2.0f / 3.0f};
    for (float v : floats) {
        char b[64];
        auto r = std::to_chars(b, b + sizeof b, v);
        *r.ptr = 0;
        float back = 0;
        std::from_chars(b, r.ptr, back);
        std::printf("float %s %s %08x\n", b, back == v ? "round-trips" : "DIFFERS",
                    unsigned(std::bit_cast<uint32_t>(v)));
    }
    const double doubles[] = {0.1, 1e100, 123.456, 5e-324, 1.0 / 3.0, -1e-300};
    for (double v : doubles) {
        char b[64];
        auto r = std::to_chars(b, b + sizeof b, v);
        *r.ptr = 0;
        std::printf("double %s\n", b);
    }
    // Texts as a file may hold them: what is taken, where parsing stops, what it gives.
    const char* texts[] = {"1",  "-0.5",  "1.5x", "0x10", "1e",        "1e5", "1e400",
                           ".5", "-.5e2", "5.",   "inf",  "-infinity", "nan", " 1",
                           "+1", "abc",   "",     "-",    "."};
    for (const char* t : texts) {
        float f = -1;
        auto p = std::from_chars(t, t + std::strlen(t), f);
        const bool ok = p.ec == std::errc();
        std::printf("text '%s': %s, %d used", t,
                    ok                                       ? "ok"
                    : p.ec == std::errc::result_out_of_range ? "out of range"
                                                             : "invalid",
                    int(p.ptr - t));
        if (ok) std::printf(", %g", double(f));
        std::printf("\n");
    }
    char small[3];
    auto r = std::to_chars(small, small + sizeof small, 1234.5f);
    std::printf("too small: %s\n", r.ec == std::errc::value_too_large ? "refused" : "WROTE");
    return 0;
}
