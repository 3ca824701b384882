# Benchmark sources.
list(APPEND BENCH_SOURCES
  render_bench.cpp
  engine_bench.cpp
  levelxml_bench.cpp
  sceneloader_bench.cpp
  gamescene_bench.cpp
  imagecodec_bench.cpp
  gl_bench.cpp
  bench_main.cpp
)
