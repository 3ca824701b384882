# Runs PROGRAM with ARGS (no display, no sound); passes when it exits non-zero and its output
# matches the regular expression SAYS. With LINES=N the output must be N lines; with
# CODE=N the exit status must be N. The output never holds an ESC byte, whatever the
# arguments held.
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
execute_process(COMMAND ${PROGRAM} ${ARGS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "exited 0; wanted a failure\n${out}${err}")
endif()
if(DEFINED CODE AND NOT rc EQUAL CODE)
  message(FATAL_ERROR "exited ${rc}; wanted ${CODE}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${SAYS}")
  message(FATAL_ERROR "the output does not say '${SAYS}':\n${out}${err}")
endif()
if(DEFINED LINES)
  string(REGEX MATCHALL "\n" ends "${out}${err}")
  list(LENGTH ends n)
  if(NOT n EQUAL LINES)
    message(FATAL_ERROR "${n} lines of output; wanted ${LINES}:\n${out}${err}")
  endif()
endif()
string(ASCII 27 esc)
string(FIND "${out}${err}" "${esc}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a raw ESC byte reached the output:\n${out}${err}")
endif()
