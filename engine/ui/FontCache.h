// FontCache: TTF fonts opened once per (file, pixel size) for the life of the
// process. Internal to the ui module; labels are its only users.
//
// Fonts are looked up through the file service like any asset. A font that
// cannot be opened is remembered as missing and logged once per file name,
// so a label retyped every frame does not flood the log.
// Depends on: SDL_ttf, io (FileUtils), base (Log).
#pragma once

#include <SDL_ttf.h>

#include <string>

namespace engine::font {

// The font at `pixelSize` (rounded, at least 1), or null when the file is
// missing or not a font. The cache owns the font; callers borrow it.
TTF_Font* get(const std::string& fontFile, float pixelSize);

// True once SDL_ttf is initialised (done on first use; needs no video).
bool ensureInit();

}  // namespace engine::font
