// Level scripts: room 1's rule script, then a saved copy of it, then the step bytes
// that play the room (NUL-separated; each part optional after the first).
#include "FuzzSupport.h"
#include "RoomDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto parts = fuzz::split({reinterpret_cast<const char*>(data), size}, 3);
    fuzz::put("res/guanka/guankapz1.xml", parts[0]);
    if (parts.size() > 1) fuzz::put("../data/guankapzBak1.xml", parts[1]);
    // Without steps of its own the room is tapped all over, saved and restored.
    fuzz::playRoom(
        parts.size() > 2
            ? parts[2]
            : std::string_view("\x00\x08\x10\x04\x0d\x18\x21\x22\x2a\x03\x0b\x05\x1f", 13));
    return 0;
}
