// Bounds on every XML document the game reads, checked before tinyxml2 sees the bytes:
// its parser checks each new attribute against all earlier ones of the element, so an
// element with a huge number of attributes costs quadratic time (100,000 take half a
// minute). Each kind of file has a stated size and attributes-per-element limit, far
// above real content; a document over either is refused, never parsed.
//
// The one table of limits lives here, so fuzzing and tests reuse it.
//
// Depends on: nothing (a linear scan of the bytes, no parser).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

enum class XmlKind {
    Store,           // the key-value store file
    LevelScript,     // a room's rule script, its saved and preset copies
    HintScript,      // the per-language hint texts
    DialogueScript,  // the per-language dialogue scripts
    CodeTable,       // the code locks' answers
    SceneFile,       // scene files from the editor
    Atlas,           // texture-atlas property lists
    Particles,       // particle-system property lists
};

struct XmlLimits {
    size_t maxBytes;
    size_t maxAttributesPerElement;
};

XmlLimits xmlLimitsFor(XmlKind kind);
// "store file", "level script", ... for log lines.
const char* xmlKindName(XmlKind kind);

// Largest attribute count of any start tag in `bytes` (comments, CDATA, processing
// instructions and declarations skipped; quotes respected). Linear in the size.
size_t maxAttributesPerElement(std::string_view bytes);

// True when `bytes` is within the limits of `kind`; otherwise false with the problem in
// *problem, naming the limit ("an element with 100000 attributes, over the limit
// of 1024 for a level script"). The caller logs it with the file's name and takes its
// failure path.
bool withinXmlLimits(std::string_view bytes, XmlKind kind, std::string* problem);

}  // namespace engine
