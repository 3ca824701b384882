// The code table: every room's codes read from the same text; what is returned is a
// code or nothing.
#include <cstdlib>

#include "FuzzSupport.h"
#include "dialogue/MimaTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int level = 0; level <= 11; ++level) {
        mimatable::Codes c = mimatable::parse(text, "res/guanka/mima.xml", level);
        if (!c.answer.empty() && !mimatable::isCode(c.answer)) std::abort();
        if (!c.trap.empty() && !mimatable::isCode(c.trap)) std::abort();
    }
    return 0;
}
