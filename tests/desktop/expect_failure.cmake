# Runs PROGRAM with ARGS (no display, no sound); passes when it exits non-zero and its output
# matches the regular expression SAYS.
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
execute_process(COMMAND ${PROGRAM} ${ARGS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "exited 0; wanted a failure\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${SAYS}")
  message(FATAL_ERROR "the output does not say '${SAYS}':\n${out}${err}")
endif()
