// The game's default atlas key: the one place its value lives. Screens pass it
// to texture_settings::setAtlasKey before loading encrypted atlases; the asset
// generator encrypts with the same words. A build can supply another key
// through that setting without touching this file's users.
// Depends on: nothing.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

// 128-bit key as four 32-bit words (k0..k3, see AtlasContainer.h for how they are used).
inline constexpr std::array<uint32_t, 4> kDefaultAtlasKey = {0x6b1f3a9dU, 0xd24e07c5U, 0x3c8a51f2U,
                                                             0x95e7b06aU};

}  // namespace engine
