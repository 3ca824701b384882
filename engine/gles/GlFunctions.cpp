/*
 * Fills the table of GL function pointers through the caller's loader, going over the whole
 * ENGINE_GL_FUNCTIONS list even after a failure so the report names every absent function.
 */
#include "engine/gles/GlFunctions.h"

namespace engine {

bool GlFunctions::load(GlProcLoader loader, std::string* missing) {
    std::string absent;
    auto get = [&](auto& slot, const char* name) {
        slot = loader ? reinterpret_cast<std::remove_reference_t<decltype(slot)>>(loader(name))
                      : nullptr;
        if (!slot) absent += absent.empty() ? name : std::string(", ") + name;
    };
// The list holds names without their prefix: CreateShader is looked up as glCreateShader.
#define ENGINE_GL_LOAD(type, name) get(name, "gl" #name);
    ENGINE_GL_FUNCTIONS(ENGINE_GL_LOAD)
#undef ENGINE_GL_LOAD
    if (missing) *missing = absent;
    return absent.empty();
}

}  // namespace engine
