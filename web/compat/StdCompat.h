// What the browser build's C++ library (emscripten 3.1.6's libc++) lacks of C++20 and the
// engine uses: std::bit_cast, and to_chars / from_chars for float and double (shortest
// round-trip text out, the general decimal form in, as the standard has them). Included
// first in every browser translation unit (root CMakeLists.txt); not used elsewhere.
// Depends on: the C and C++ standard libraries, emscripten's EGL headers.
#pragma once

// Emscripten's EGL constants are casts to int (its display type), which no pointer
// parameter takes; as plain values they convert wherever the Khronos headers' do.
#if __has_include(<EGL/eglplatform.h>)
#include <EGL/eglplatform.h>
#undef EGL_CAST
#define EGL_CAST(type, value) (value)
#endif

#ifdef __cplusplus
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

namespace tenrooms_compat {

template <class T>
to_chars_result shortestChars(char* first, char* last, T value) {
    char buf[40];
    int n = 0;
    if (std::isnan(value)) {
        n = std::snprintf(buf, sizeof buf, "%s", std::signbit(value) ? "-nan" : "nan");
    } else if (std::isinf(value)) {
        n = std::snprintf(buf, sizeof buf, "%s", value < 0 ? "-inf" : "inf");
    } else {
        constexpr int kMaxDigits = is_same_v<T, float> ? 9 : 17;
        auto readBack = [](const char* text) {
            return is_same_v<T, float> ? T(std::strtof(text, nullptr))
                                       : T(std::strtod(text, nullptr));
        };
        // The fewest significant digits that read back to the same value...
        int digits = 1;
        for (; digits < kMaxDigits; ++digits) {
            std::snprintf(buf, sizeof buf, "%.*e", digits - 1, double(value));
            if (readBack(buf) == value) break;
        }
        n = std::snprintf(buf, sizeof buf, "%.*e", digits - 1, double(value));
        // ...written plain or with an exponent, whichever is shorter (plain on a tie).
        const char* e = std::strchr(buf, 'e');
        const int exponent = e ? std::atoi(e + 1) : 0;
        char plain[400];
        const int decimals = exponent >= digits - 1 ? 0 : digits - 1 - exponent;
        const int m = std::snprintf(plain, sizeof plain, "%.*f", decimals, double(value));
        if (m > 0 && m <= n && size_t(m) < sizeof buf) {
            std::memcpy(buf, plain, size_t(m) + 1);
            n = m;
        }
    }
    if (n < 0 || n > last - first) return {last, errc::value_too_large};
    std::memcpy(first, buf, size_t(n));
    return {first + n, errc()};
}

// The length of the longest prefix of [first, last) in from_chars' general form.
inline size_t generalFormLength(const char* first, const char* last) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    auto lowerIs = [&](const char* at, const char* word) {
        size_t len = std::strlen(word);
        if (size_t(last - at) < len) return false;
        for (size_t i = 0; i < len; ++i)
            if ((at[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (lowerIs(p, "infinity")) return size_t(p + 8 - first);
    if (lowerIs(p, "inf")) return size_t(p + 3 - first);
    if (lowerIs(p, "nan")) return size_t(p + 3 - first);
    const char* digitsStart = p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
    bool any = p > digitsStart;
    if (p < last && *p == '.') {
        const char* frac = ++p;
        while (p < last && *p >= '0' && *p <= '9') ++p;
        any = any || p > frac;
        if (!any) return 0;
    }
    if (!any) return 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        const char* expDigits = q;
        while (q < last && *q >= '0' && *q <= '9') ++q;
        if (q > expDigits) p = q;
    }
    return size_t(p - first);
}

template <class T>
from_chars_result parseGeneral(const char* first, const char* last, T& value) {
    const size_t len = generalFormLength(first, last);
    if (len == 0) return {first, errc::invalid_argument};
    char small[64];
    char* text = small;
    if (len >= sizeof small) text = static_cast<char*>(std::malloc(len + 1));
    if (!text) return {first, errc::not_enough_memory};
    std::memcpy(text, first, len);
    text[len] = '\0';
    errno = 0;
    T v = is_same_v<T, float> ? T(std::strtof(text, nullptr)) : T(std::strtod(text, nullptr));
    const bool range = errno == ERANGE;
    if (text != small) std::free(text);
    if (range) return {first + len, errc::result_out_of_range};
    value = v;
    return {first + len, errc()};
}

}  // namespace tenrooms_compat

inline to_chars_result to_chars(char* first, char* last, float value) {
    return tenrooms_compat::shortestChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
    return tenrooms_compat::shortestChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return tenrooms_compat::parseGeneral(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return tenrooms_compat::parseGeneral(first, last, value);
}

}  // namespace std
#endif
