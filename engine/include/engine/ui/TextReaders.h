// Scene-file readers for the text and particle nodes: "Text" (TTF label),
// "TextAtlas" (character-map label) and "ParticleSystem". Attributes are
// described in docs/scene-format-text.md; the loader applies the common ones
// (name, position, size, colour, ...) after these readers return.
// Depends on: assets (SceneLoader), ui (Label, LabelAtlas, ParticleSystem).
#pragma once

namespace engine {

// Registers the three readers with the scene loader (replacing earlier ones).
// Safe to call more than once.
void registerTextReaders();

}  // namespace engine
