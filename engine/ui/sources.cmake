# Sources of the ui module.
list(APPEND ENGINE_SOURCES
  ui/Widget.cpp
  ui/Button.cpp
  ui/ImageView.cpp
  ui/Layout.cpp
  ui/ScrollView.cpp
  ui/ListView.cpp
  ui/UiReaders.cpp
  ui/FontCache.cpp
  ui/LineBreaks.cpp
  ui/FontLayout.cpp
  ui/Label.cpp
  ui/LabelAtlas.cpp
  ui/ParticleSystem.cpp
  ui/TextReaders.cpp
)
