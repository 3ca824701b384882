// Level scripts of every room played: an optional first byte 1 to 10 picks the room (any other
// first byte belongs to the script, which is then room 1's); then the room's rule
// script, a saved copy of it, and the step bytes that play the room (NUL-separated; each
// part optional after the first). A room is built per input, so this runs slowly; the
// level target fuzzes the same inputs' documents without a room, fast.
#include <string>

#include "FuzzSupport.h"
#include "RoomDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int level = 1;
    if (!bytes.empty() && bytes[0] >= 1 && bytes[0] <= 10) {
        level = bytes[0];
        bytes.remove_prefix(1);
    }
    auto parts = fuzz::split(bytes, 3);
    const std::string n = std::to_string(level);
    fuzz::put("res/guanka/guankapz" + n + ".xml", parts[0]);
    if (parts.size() > 1) fuzz::put("../data/guankapzBak" + n + ".xml", parts[1]);
    // Without steps of its own the room is tapped all over, saved and restored.
    fuzz::playRoom(
        level, parts.size() > 2
                   ? parts[2]
                   : std::string_view("\x00\x08\x10\x04\x0d\x18\x21\x22\x2a\x03\x0b\x05\x1f", 13));
    return 0;
}
