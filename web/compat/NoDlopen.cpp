// A page has no shared libraries to open: dlopen answers "none", so the engine's optional
// system libraries (the sound driver's error hook, a GL library of its own) are skipped as
// on a machine without them, where emscripten's own dlopen would stop the program.
// Depends on: nothing.
#include <dlfcn.h>

extern "C" {

void* dlopen(const char*, int) { return nullptr; }

void* dlsym(void*, const char*) { return nullptr; }

int dlclose(void*) { return 0; }
}
