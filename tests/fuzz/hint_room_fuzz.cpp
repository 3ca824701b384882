// Hint scripts: the room's texts read by room 1, which is then tapped all over and left
// idle long enough for the hint box to show and hide its messages. A room is built per
// input, so this runs slowly; the hint target reads the same inputs without a room, fast.
#include "FuzzSupport.h"
#include "RoomDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    fuzz::put("CN/tishi.xml", {reinterpret_cast<const char*>(data), size});
    static const char kSteps[] = "\x00\x08\x10\x18\x20\x28\x02\x0a\x12\xff\xff\x03\x0b\xff";
    fuzz::playRoom(1, {kSteps, sizeof kSteps - 1});
    return 0;
}
