# The program in a window (SDL's off-screen video driver) with ALSA as the sound driver.
# Where no device opens, the game's one line says it fell back to silent playback and
# alsa-lib's own error lines stay out of the output (--verbose shows them); where a
# device opens there is nothing to check.
set(ENV{DISPLAY} ":tenrooms-test")
set(ENV{SDL_VIDEODRIVER} offscreen)
set(ENV{SDL_AUDIODRIVER} alsa)
execute_process(COMMAND ${PROGRAM} --frames 3 --data-dir ${DATA}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exited ${rc}:\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "falling back to silent playback")
  message(STATUS "a sound device opened; nothing to check")
  return()
endif()
if("${out}${err}" MATCHES "ALSA lib")
  message(FATAL_ERROR "alsa-lib's lines came with the fall-back:\n${out}${err}")
endif()
execute_process(COMMAND ${PROGRAM} --frames 3 --data-dir ${DATA} --verbose
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${out}${err}" MATCHES "ALSA lib")
  message(STATUS "alsa-lib said nothing (no alsa-lib, or another driver answered)")
endif()
