// The ".pvr.ccz" atlas container: PNG bytes, optionally zlib-compressed, encrypted
// with the 128-bit atlas key (four 32-bit words k0..k3).
//
// Layout (integers little-endian unless noted):
//   offset size  field
//   0      4     magic "TRAT"
//   4      2     version, 1
//   6      2     flags: 0 = the payload is zlib(PNG bytes), 1 = the PNG bytes as they are
//                (other values are refused)
//   8      4     plaintext length: size of the PNG bytes (1 .. kMaxAtlasPlaintext)
//   12     4     CRC-32 (the zlib / PNG polynomial) of the PNG bytes
//   16     8     nonce, a 64-bit integer
//   24     ...   ciphertext: stream XOR keystream, where
//                stream = "TRKEYCHK" (8-byte key check) followed by the payload
//
// PNG data is compressed already: deflating it again saved about 2 % and cost a pass
// on each side, so the encoder writes flags 1. Files with flags 0 are read as well.
//
// Cipher: XTEA (64-bit block, 128-bit key, 32 cycles, delta 0x9E3779B9) with the
// key words k0..k3 as its key[0..3], in counter mode. Keystream block i (i = 0, 1, ...)
// is XTEA(nonce + i mod 2^64), the block taken as v0 = high 32 bits, v1 = low
// 32 bits, written out big-endian (v0 then v1). The last block is cut short.
//
// The encoder derives the nonce from the key and the content (an XTEA CBC-MAC
// under a key derived from the atlas key), so the same image and key always
// give the same file while different images never share a keystream.
// The PNG inside holds straight (not premultiplied) alpha; the texture cache
// premultiplies on load when texture_settings asks for it.
//
// The key check tells a wrong key apart from corruption; the CRC and the zlib
// checks catch everything else, so a bad file never turns into noise pixels.
// Depends on: base (Log), zlib.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

using AtlasKey = std::array<uint32_t, 4>;

inline constexpr size_t kAtlasHeaderSize = 24;
// Larger PNG payloads are refused (well above any atlas the game ships).
inline constexpr uint32_t kMaxAtlasPlaintext = 256u << 20;

// Wraps PNG bytes in a container (flags 1). Deterministic. Nullopt when the input
// is empty or too large.
std::optional<std::string> encodeAtlasImage(std::string_view pngBytes, const AtlasKey& key);

// The PNG bytes, or nullopt plus one log line naming `nameForLog` and the
// reason (truncated, bad magic, wrong key, corrupt data, CRC mismatch, ...).
std::optional<std::string> decodeAtlasImage(std::string_view bytes, const AtlasKey& key,
                                            const std::string& nameForLog);

// Same as decodeAtlasImage without logging: on failure `error` says why.
struct AtlasDecodeResult {
    std::optional<std::string> png;
    std::string error;
};
AtlasDecodeResult tryDecodeAtlasImage(std::string_view bytes, const AtlasKey& key);

// True when the bytes start with the container's magic.
bool looksLikeAtlasContainer(std::string_view bytes);

// One XTEA block encryption (v[0] high word, v[1] low word), exposed for tests.
void xteaEncryptBlock(uint32_t v[2], const AtlasKey& key);

}  // namespace engine
