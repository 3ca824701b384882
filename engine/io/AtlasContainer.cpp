/*
 * Packs a PNG into an encrypted container and unpacks it again. A clear header holds the magic,
 * version, flags, image length, CRC and nonce; the key check and the image follow, encrypted with
 * one counter-mode keystream in which the key check is block 0 and the image starts at block 1.
 * The encoder stores the PNG bytes as they are, while the decoder also accepts a zlib-compressed
 * payload. Decoding checks the header, then the key, then the payload length, and last the CRC of
 * the plain image, and gives a reason for each refusal.
 */
#include "engine/io/AtlasContainer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/base/Log.h"

namespace engine {
namespace {

constexpr char kMagic[4] = {'T', 'R', 'A', 'T'};
constexpr uint16_t kVersion = 1;
// Known text encrypted ahead of the image, so that a wrong key can be told from damaged data.
constexpr char kKeyCheck[8] = {'T', 'R', 'K', 'E', 'Y', 'C', 'H', 'K'};
// Flags: the payload is the PNG bytes themselves, not zlib data.
constexpr uint16_t kStored = 1;
// Deflate cannot expand data by more than about 1032:1; a header length beyond
// that for the bytes present is corrupt, and refusing it early caps the allocation.
constexpr uint64_t kMaxInflateRatio = 1032;

// These readers build the value byte by byte, so host byte order and alignment do not matter. They
// check no length; the caller must.
uint16_t readLe16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t readLe32(const unsigned char* p) {
    // The casts come before the shifts because a top byte of 0x80 or more, shifted by 24 as an
    // int, would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t readLe64(const unsigned char* p) {
    return uint64_t(readLe32(p)) | uint64_t(readLe32(p + 4)) << 32;
}
// Appends the low `bytes` bytes of v, lowest first: putLe(out, 1, 2) adds 01 00.
void putLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

uint32_t crcOf(std::string_view s) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib's length is uInt; feed large inputs in pieces.
    size_t off = 0;
    while (off < s.size()) {
        size_t n = std::min<size_t>(s.size() - off, 1u << 30);
        // The running value is passed back in, so the pieces give the same CRC as one pass.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(s.data() + off), uInt(n));
        off += n;
    }
    return uint32_t(crc);
}

constexpr uint32_t kDelta = 0x9E3779B9u;

// Takes the keystream bytes from the highest byte of v0 to the lowest of v1. n is below 8 only for
// a short last block. XOR undoes itself, so the same call encrypts and decrypts.
void xorBlock(char* data, uint32_t v0, uint32_t v1, size_t n) {
    const unsigned char ks[8] = {uint8_t(v0 >> 24), uint8_t(v0 >> 16), uint8_t(v0 >> 8),
                                 uint8_t(v0),       uint8_t(v1 >> 24), uint8_t(v1 >> 16),
                                 uint8_t(v1 >> 8),  uint8_t(v1)};
    for (size_t i = 0; i < n; ++i) data[i] = char(uint8_t(data[i]) ^ ks[i]);
}

// XORs `data` with the counter-mode keystream from block `firstBlock` on.
void applyKeystream(char* data, size_t size, uint64_t nonce, const AtlasKey& key,
                    uint64_t firstBlock = 0) {
    // The cipher is most of reading an atlas. Counter blocks do not depend on each
    // other, so eight go through the rounds side by side, which the compiler vectorizes;
    // the bytes are those of one block at a time (xteaEncryptBlock).
    constexpr size_t kLanes = 8;
    size_t off = 0;
    uint64_t block = firstBlock;
    // 150 bytes from block 0 take two batches of 64 (blocks 0 to 15), then blocks 16 and 17 in
    // full and 6 bytes of block 18 in the loop below.
    for (; size - off >= 8 * kLanes; off += 8 * kLanes, block += kLanes) {
        uint32_t v0[kLanes], v1[kLanes];
        for (size_t l = 0; l < kLanes; ++l) {
            // The sum may wrap past 64 bits, which does no harm as both directions wrap alike. It
            // must stay equal to the counter in the single-block loop, or the bytes would depend
            // on where the batches end.
            const uint64_t ctr = nonce + block + l;
            v0[l] = uint32_t(ctr >> 32);
            v1[l] = uint32_t(ctr);
        }
        uint32_t sum = 0;
        for (int round = 0; round < 32; ++round) {
            // The key part depends only on the round, so all lanes share it.
            const uint32_t k0 = sum + key[sum & 3];
            for (size_t l = 0; l < kLanes; ++l)
                v0[l] += (((v1[l] << 4) ^ (v1[l] >> 5)) + v1[l]) ^ k0;
            sum += kDelta;
            const uint32_t k1 = sum + key[(sum >> 11) & 3];
            for (size_t l = 0; l < kLanes; ++l)
                v1[l] += (((v0[l] << 4) ^ (v0[l] >> 5)) + v0[l]) ^ k1;
        }
        for (size_t l = 0; l < kLanes; ++l) xorBlock(data + off + 8 * l, v0[l], v1[l], 8);
    }
    // The last step may carry off past size, so only this loop's condition may look at it
    // afterwards.
    for (; off < size; off += 8, ++block) {
        const uint64_t ctr = nonce + block;
        uint32_t v[2] = {uint32_t(ctr >> 32), uint32_t(ctr)};
        xteaEncryptBlock(v, key);
        xorBlock(data + off, v[0], v[1], std::min<size_t>(8, size - off));
    }
}

// CBC-MAC of (length, bytes) under a key derived from the atlas key; used only
// to choose a nonce that is unique per content and stable between runs.
uint64_t deriveNonce(std::string_view png, const AtlasKey& key) {
    // Changed key words keep these cipher calls apart from the keystream, which runs under the key
    // itself.
    const AtlasKey macKey = {key[0] ^ 0xA5A5A5A5u, key[1] ^ 0x3C3C3C3Cu, key[2] ^ 0x5A5A5A5Au,
                             key[3] ^ 0xC3C3C3C3u};
    // The length goes in first because the last block is padded with zeros: without it, an image
    // of 5 bytes and the same image with a zero byte added would give the same nonce.
    uint32_t v[2] = {0, uint32_t(png.size())};
    xteaEncryptBlock(v, macKey);
    const auto* p = reinterpret_cast<const unsigned char*>(png.data());
    for (size_t off = 0; off < png.size(); off += 8) {
        unsigned char blk[8] = {};
        std::memcpy(blk, p + off, std::min<size_t>(8, png.size() - off));
        v[0] ^= uint32_t(blk[0]) << 24 | uint32_t(blk[1]) << 16 | uint32_t(blk[2]) << 8 | blk[3];
        v[1] ^= uint32_t(blk[4]) << 24 | uint32_t(blk[5]) << 16 | uint32_t(blk[6]) << 8 | blk[7];
        xteaEncryptBlock(v, macKey);
    }
    return uint64_t(v[0]) << 32 | v[1];
}

// zlib does not set a text for every error, so the number stands in for it.
std::string zlibMessage(int rc, const z_stream& zs) {
    if (zs.msg) return zs.msg;
    return "error " + std::to_string(rc);
}

// The deflated form: decrypts `payload` and inflates it into *png; "" or why not.
std::string inflatePayload(std::string_view payload, uint32_t plainLen, uint64_t nonce,
                           const AtlasKey& key, std::string* png) {
    const size_t zlen = payload.size();
    if (zlen > size_t(compressBound(kMaxAtlasPlaintext)))
        return "corrupt (" + std::to_string(zlen) + " compressed bytes is more than any image)";
    // For 10 compressed bytes the limit is 10 * 1032 + 1024 = 11344, so a header length of 11345
    // is refused before the buffer is allocated. The sum is done in 64 bits so that it cannot
    // overflow where size_t is 32.
    if (uint64_t(plainLen) > uint64_t(zlen) * kMaxInflateRatio + 1024)
        return "truncated or corrupt (header length " + std::to_string(plainLen) +
               " does not fit " + std::to_string(zlen) + " compressed bytes)";
    // The payload only views the caller's bytes, so decryption works on a copy. Block 0 was spent
    // on the key check.
    std::string body(payload);
    applyKeystream(body.data(), body.size(), nonce, key, 1);

    // Exactly the header's length: inflate cannot write beyond it, and longer data shows up as an
    // error below.
    png->assign(plainLen, '\0');
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return "zlib init failed";
    zs.next_in = reinterpret_cast<Bytef*>(body.data());
    zs.avail_in = uInt(zlen);
    zs.next_out = reinterpret_cast<Bytef*>(png->data());
    zs.avail_out = uInt(png->size());
    // All input and the whole output buffer are there, so a good stream ends in this one call; any
    // result but Z_STREAM_END is a failure.
    int rc = inflate(&zs, Z_FINISH);
    std::string err;
    if (rc == Z_STREAM_END) {
        if (zs.total_out != plainLen)
            err = "corrupt (inflated " + std::to_string(zs.total_out) + " bytes, header says " +
                  std::to_string(plainLen) + ")";
        else if (zs.avail_in != 0)
            err = "corrupt (" + std::to_string(zs.avail_in) + " bytes after the compressed data)";
    } else if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
        err = "truncated (compressed data ends early)";
    } else if (rc == Z_BUF_ERROR) {
        // Input is left over and the data itself raised no error, so the output buffer filled up
        // first.
        err = "corrupt (inflated data longer than the header's " + std::to_string(plainLen) +
              " bytes)";
    } else {
        err = "corrupt compressed data (zlib: " + zlibMessage(rc, zs) + ")";
    }
    // The branches above keep their text in err instead of returning, so the zlib state is freed
    // on every outcome.
    inflateEnd(&zs);
    return err;
}

}  // namespace

// Encrypts one 64-bit block in place with XTEA in 32 rounds. No decrypting twin is needed, as
// counter mode and the MAC both only encrypt. applyKeystream repeats these rounds for its lanes,
// so a change here must be made there too, or long and short inputs would disagree.
void xteaEncryptBlock(uint32_t v[2], const AtlasKey& key) {
    uint32_t v0 = v[0], v1 = v[1], sum = 0;
    for (int i = 0; i < 32; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

// Looks at the magic alone; a true result does not mean that the rest will decode.
bool looksLikeAtlasContainer(std::string_view bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

// Refuses the same lengths that the decoder refuses, zero and anything over the limit. The nonce
// comes from the content, so the same image and key give the same bytes each time.
std::optional<std::string> encodeAtlasImage(std::string_view png, const AtlasKey& key) {
    if (png.empty() || png.size() > kMaxAtlasPlaintext) return std::nullopt;
    const uint64_t nonce = deriveNonce(png, key);
    std::string out(kMagic, 4);
    out.reserve(kAtlasHeaderSize + sizeof kKeyCheck + png.size());
    putLe(out, kVersion, 2);
    putLe(out, kStored, 2);
    putLe(out, png.size(), 4);
    putLe(out, crcOf(png), 4);
    putLe(out, nonce, 8);
    out.append(kKeyCheck, sizeof kKeyCheck);
    out.append(png);
    // One run over the key check and the image. The header stays clear because the decoder needs
    // the nonce before it can decrypt anything.
    applyKeystream(out.data() + kAtlasHeaderSize, out.size() - kAtlasHeaderSize, nonce, key);
    return out;
}

// Sets either png or error. The magic is tested before the header size, so 3 bytes of anything are
// "bad magic", while 10 bytes that begin with the magic are a "truncated header".
AtlasDecodeResult tryDecodeAtlasImage(std::string_view bytes, const AtlasKey& key) {
    AtlasDecodeResult r;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 4 || std::memcmp(p, kMagic, 4) != 0) {
        r.error = "not an atlas container (bad magic)";
        return r;
    }
    if (bytes.size() < kAtlasHeaderSize) {
        r.error = "truncated header (" + std::to_string(bytes.size()) + " bytes)";
        return r;
    }
    const uint16_t version = readLe16(p + 4), flags = readLe16(p + 6);
    const uint32_t plainLen = readLe32(p + 8), crc = readLe32(p + 12);
    const uint64_t nonce = readLe64(p + 16);
    if (version != kVersion) {
        r.error = "unsupported container version " + std::to_string(version);
        return r;
    }
    // Any bit besides kStored is refused: flags 3 leave 2 after the mask.
    if ((flags & ~kStored) != 0) {
        r.error = "unsupported container flags " + std::to_string(flags);
        return r;
    }
    if (plainLen == 0 || plainLen > kMaxAtlasPlaintext) {
        r.error = "bad image length " + std::to_string(plainLen) + " in header";
        return r;
    }
    const size_t bodySize = bytes.size() - kAtlasHeaderSize;
    // At least one byte must follow the key check; this also covers the fixed-size copy below.
    if (bodySize <= sizeof kKeyCheck) {
        r.error = "truncated (no image data)";
        return r;
    }

    // Decrypt the key check first: a wrong key stops here, before any copy or inflate.
    char check[sizeof kKeyCheck];
    std::memcpy(check, bytes.data() + kAtlasHeaderSize, sizeof check);
    applyKeystream(check, sizeof check, nonce, key);
    if (std::memcmp(check, kKeyCheck, sizeof kKeyCheck) != 0) {
        r.error = "wrong atlas key (key check failed)";
        return r;
    }
    static_assert(sizeof kKeyCheck == 8, "the key check is exactly keystream block 0");
    const std::string_view payload = bytes.substr(kAtlasHeaderSize + sizeof kKeyCheck);
    std::string png;
    if (flags & kStored) {
        // A stored payload must match the header exactly: with a length of 100, 90 bytes are
        // truncated and 103 are corrupt by 3.
        if (payload.size() < plainLen) {
            r.error = "truncated (" + std::to_string(payload.size()) +
                      " bytes of image data, header says " + std::to_string(plainLen) + ")";
            return r;
        }
        if (payload.size() > plainLen) {
            r.error = "corrupt (" + std::to_string(payload.size() - plainLen) +
                      " bytes after the image data)";
            return r;
        }
        png.assign(payload);
        applyKeystream(png.data(), png.size(), nonce, key, 1);
    } else {
        r.error = inflatePayload(payload, plainLen, nonce, key, &png);
        if (!r.error.empty()) return r;
    }
    // The key check covers only the first block, and a damaged byte in a stored image decrypts
    // without complaint, so this is where it is noticed.
    if (crcOf(png) != crc) {
        r.error = "corrupt (CRC mismatch)";
        return r;
    }
    r.png = std::move(png);
    return r;
}

std::optional<std::string> decodeAtlasImage(std::string_view bytes, const AtlasKey& key,
                                            const std::string& nameForLog) {
    AtlasDecodeResult r = tryDecodeAtlasImage(bytes, key);
    if (!r.png) ENGINE_WARN("atlas image %s: %s", printable(nameForLog).c_str(), r.error.c_str());
    // The explicit move is needed because a member of a local is not moved on return by itself;
    // without it the whole image would be copied.
    return std::move(r.png);
}

}  // namespace engine
