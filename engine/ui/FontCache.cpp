/*
 * Opens a font file at a whole pixel size once and hands out the same pointer on later calls.
 * get() turns the size into part of a key, returns a stored entry if there is one, and otherwise
 * starts SDL_ttf through ensureInit(), resolves the path and stores the result, null included.
 * Pointers stay valid while the cache lives.
 */
#include "ui/FontCache.h"

#include <SDL_ttf.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"

namespace engine::font {
namespace {

struct Cache {
    std::map<std::pair<std::string, int>, TTF_Font*> fonts;
    std::set<std::string> loggedMissing;
    ~Cache() { clear(); }
    void clear() {
        // TTF_CloseFont after TTF_Quit would touch freed FreeType state.
        if (TTF_WasInit())
            for (auto& [key, f] : fonts)
                if (f) TTF_CloseFont(f);
        fonts.clear();
        loggedMissing.clear();
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

bool ensureInit() {
    if (TTF_WasInit()) return true;
    if (TTF_Init() != 0) {
        static bool logged = false;
        if (!logged) ENGINE_ERROR("fonts: SDL_ttf could not start: %s", TTF_GetError());
        logged = true;
        return false;
    }
    return true;
}

TTF_Font* get(const std::string& fontFile, float pixelSize) {
    // Rounding comes before the key is built, so 23.6 and 24.4 share the entry for 24; NaN and
    // infinity, which lround cannot turn into a usable number, become 1.
    int px = std::isfinite(pixelSize) ? int(std::lround(pixelSize)) : 1;
    if (px < 1) px = 1;
    if (px > 1000) px = 1000;  // a typo in a scene file must not ask FreeType for giant glyphs
    Cache& c = cache();
    auto key = std::make_pair(fontFile, px);
    // Tests for the entry, not the pointer, since a stored null is a valid answer.
    if (auto it = c.fonts.find(key); it != c.fonts.end()) return it->second;

    TTF_Font* f = nullptr;
    std::string why;
    if (!ensureInit()) {
        why = "the font library could not start";
    } else {
        std::string path = fontFile.empty()
                               ? std::string()
                               : FileUtils::getInstance()->fullPathForFilename(fontFile);
        if (path.empty()) {
            why = "not found in the assets";
        } else {
            f = TTF_OpenFont(path.c_str(), px);
            if (!f) why = std::string("cannot be opened: ") + TTF_GetError();
        }
    }
    if (f) {
        TTF_SetFontKerning(f, 1);
    } else if (c.loggedMissing.insert(fontFile).second) {
        ENGINE_ERROR("font '%s' %s; its labels draw nothing", printable(fontFile).c_str(),
                     printable(why).c_str());
    }
    // A failure to start SDL_ttf is stored like a missing file, so this file and size stay null
    // even if a later start succeeds.
    c.fonts.emplace(key, f);  // a miss is cached too: no retry every frame
    return f;
}

}  // namespace engine::font
