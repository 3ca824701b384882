// Scene-file readers for the widget types: Button, ImageView, Layout,
// ScrollView and ListView. Their attributes are described for room authors in
// docs/scene-format-widgets.md. A bad value is logged with the file and line
// and the widget keeps its default; a reader never fails.
// Depends on: assets (SceneLoader), ui (the widgets), tinyxml2.
#pragma once

#include "engine/assets/SceneLoader.h"

namespace engine::ui {

// Registers the five readers with the scene loader (again: replaces them).
void registerUiReaders();

// The readers themselves (the loader applies the common attributes and adds the
// children after they return).
Ref<Node> readButton(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx);
Ref<Node> readImageView(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx);
Ref<Node> readLayout(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx);
Ref<Node> readScrollView(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx);
Ref<Node> readListView(const tinyxml2::XMLElement& e, const SceneLoadContext& ctx);

}  // namespace engine::ui
