# The way out levelcheck --explore prints for room LEVEL is a walkthrough: played with
# tenrooms --play on a fresh data directory WORK it passes and leaves the room (the next
# room is unlocked).
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
execute_process(COMMAND ${LEVELCHECK} --assets ${ASSETS} --explore --level ${LEVEL}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "levelcheck --explore failed:\n${out}${err}")
endif()
string(FIND "${out}" "the way out, as a walkthrough" start)
string(FIND "${out}" "# (end of the way out)" stop)
if(start EQUAL -1 OR stop EQUAL -1)
  message(FATAL_ERROR "no way out printed:\n${out}")
endif()
string(SUBSTRING "${out}" ${start} -1 way)
string(FIND "${way}" "\n" eol)
math(EXPR from "${eol} + 1")
math(EXPR length "${stop} - ${start} - ${from}")
string(SUBSTRING "${way}" ${from} ${length} way)
math(EXPR next "${LEVEL} + 1")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/way.play "${way}wait 2\nexpect key lv${next} true\n")
execute_process(COMMAND ${TENROOMS} --assets ${ASSETS} --level ${LEVEL} --lang EN
                        --play ${WORK}/way.play --data-dir ${WORK}/data
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the way out does not play:\n${way}\n${out}${err}")
endif()
