# The desktop program and its walkthrough driver.
tenrooms_test(desktop_play_tests desktop/play_test.cpp)
target_link_libraries(desktop_play_tests PRIVATE playdriver)

# The real program, headless, playing a walkthrough of the engine demo.
add_test(NAME demo_walkthrough
         COMMAND tenrooms --demo --play ${CMAKE_CURRENT_LIST_DIR}/demo.play
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/demo-data
                 --shot ${CMAKE_CURRENT_BINARY_DIR}/demo-walkthrough.png)

# A room opened with --level takes the title screen's sound settings.
add_test(NAME level_sound_settings_fresh_data
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/level-sound-data)
set_tests_properties(level_sound_settings_fresh_data PROPERTIES FIXTURES_SETUP level_sound_data)
add_test(NAME level_sound_settings
         COMMAND tenrooms --level 1 --lang EN --play ${CMAKE_CURRENT_LIST_DIR}/level_sound.play
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/level-sound-data)
set_tests_properties(level_sound_settings PROPERTIES FIXTURES_REQUIRED level_sound_data
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")

# The log keeps the game's diagnostic lines (debug level) out of sight unless
# asked for; warnings always show.
add_test(NAME log_quiet_by_default
         COMMAND tenrooms --headless --level 1 --frames 3
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/log-quiet-data)
set_tests_properties(log_quiet_by_default PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;TENROOMS_VERBOSE="
                     FAIL_REGULAR_EXPRESSION "_BgsicID=|jni:")
add_test(NAME log_verbose
         COMMAND tenrooms --headless --level 1 --frames 3 --verbose
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/log-verbose-data)
set_tests_properties(log_verbose PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy"
                     PASS_REGULAR_EXPRESSION "_BgsicID=")

# --scene previews one view of a room with its fade layer hidden.
add_test(NAME scene_preview_view
         COMMAND tenrooms --scene guanka/MainScene1.csb --view 1
                 --play ${CMAKE_CURRENT_LIST_DIR}/scene_preview.play
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/preview-data)
# Mistakes on the command line end the program with the reason, in one line, not a black
# window: status 2 for the command line itself, 1 for what it names. Arguments are
# echoed escaped (the ESC bytes below never reach the terminal).
string(ASCII 27 esc)
foreach(case
    "missing_scene|1|--scene guanka/nothere.csb|cannot read .*/guanka/nothere.csb"
    "broken_scene|1|--assets ${CMAKE_CURRENT_LIST_DIR}/fixtures --scene broken.csb|broken.csb line 4: <node> is never closed"
    "escaped_scene|1|--scene ${esc}c${esc}(0pwned.csb|cannot read .*\\\\x1bc\\\\x1b\\(0pwned.csb"
    "escaped_option|2|--x${esc}c|^tenrooms: unknown option --x\\\\x1bc. see --help"
    "unknown_option|2|--x|^tenrooms: unknown option --x. see --help\n$"
    "value_for_flag|2|--demo=1|--demo takes no value"
    "empty_value|2|--assets=|--assets needs a value"
    "bad_lang|2|--level 1 --lang=fr|--lang needs CN, EN, JP or TW, not 'fr'"
    "bad_renderer|2|--renderer=opengl|--renderer needs gles2 or software, not 'opengl'"
    "lang_without_level|2|--lang EN|--lang works only with --level .*. see --help"
    "view_without_scene|2|--view 2|--view works only with --scene"
    "missing_assets|1|--assets /nonexistent|^tenrooms: the asset root /nonexistent does not exist"
    "empty_assets|1|--assets ${CMAKE_CURRENT_BINARY_DIR}/empty-assets|the asset root .*/empty-assets is empty"
    "assets_without_title|1|--assets ${CMAKE_CURRENT_LIST_DIR}/fixtures|fixtures has no csb/startScene.csb")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 code)
  list(GET parts 2 args)
  list(GET parts 3 says)
  separate_arguments(args)
  list(PREPEND args --headless)
  add_test(NAME tenrooms_refuses_${name}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tenrooms> "-DARGS=${args}"
                   "-DSAYS=${says}" -DCODE=${code} -DLINES=1
                   -P ${CMAKE_CURRENT_LIST_DIR}/expect_failure.cmake)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/empty-assets)
# TENROOMS_ASSETS is the asset root when --assets is not given; --assets wins over it.
add_test(NAME tenrooms_refuses_missing_env_assets
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tenrooms> "-DARGS=--headless"
                 "-DSAYS=^tenrooms: the asset root /nonexistent-env does not exist .from TENROOMS_ASSETS."
                 -DCODE=1 -DLINES=1 -P ${CMAKE_CURRENT_LIST_DIR}/expect_failure.cmake)
add_test(NAME assets_option_wins_over_env
         COMMAND tenrooms --headless --frames 2 --assets ${TENROOMS_RES_DIR}
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/assets-env-data)
set_tests_properties(tenrooms_refuses_missing_env_assets assets_option_wins_over_env PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;TENROOMS_ASSETS=/nonexistent-env")

# Values as --opt=value, a language in any case, and the version.
add_test(NAME options_take_equals_and_any_case
         COMMAND tenrooms --headless --level=1 --lang=en --frames=3 --size=427x240
                 --data-dir=${CMAKE_CURRENT_BINARY_DIR}/equals-data)
add_test(NAME version_says_the_project_version COMMAND tenrooms --version)
set_tests_properties(version_says_the_project_version PROPERTIES
                     PASS_REGULAR_EXPRESSION "^tenrooms ${PROJECT_VERSION}( \\(commit [0-9a-f]+(-dirty)?\\))?\n$")
set_tests_properties(options_take_equals_and_any_case PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")

# A data directory that cannot be made (a 300-character name) is no reason to stop:
# the title screen runs with saving off and says so.
string(REPEAT "n" 300 long_name)
add_test(NAME unusable_data_dir
         COMMAND sh -c "\"$0\" --headless --frames 3 --data-dir \"$1\" 2>&1 && echo exit-0"
                 $<TARGET_FILE:tenrooms> ${CMAKE_CURRENT_BINARY_DIR}/${long_name}/data)
set_tests_properties(unusable_data_dir PROPERTIES
                     PASS_REGULAR_EXPRESSION "saving is off: the data directory .* cannot be used.*exit-0")

# The random-tap soak, short: a few hundred taps in every shipped room (entered at once,
# then again through the title screen and the level select after each way out), and one
# run from the title screen over all of them. Each starts from a fresh data directory.
function(tenrooms_monkey where)
  set(data ${CMAKE_CURRENT_BINARY_DIR}/monkey-${where})
  add_test(NAME monkey_${where}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${data})
  set_tests_properties(monkey_${where}_clear PROPERTIES FIXTURES_SETUP monkey_${where}_data)
  add_test(NAME monkey_${where} COMMAND tenrooms ${ARGN} --data-dir ${data}
                                        --shot ${data}-last.png)
  set_tests_properties(monkey_${where} PROPERTIES FIXTURES_REQUIRED monkey_${where}_data
                       ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 600)
endfunction()
foreach(room RANGE 1 10)
  if(EXISTS ${TENROOMS_RES_DIR}/guanka/MainScene${room}.csb)
    tenrooms_monkey(room${room} --level ${room} --monkey 400 --seed ${room})
  endif()
endforeach()
tenrooms_monkey(title --monkey 400 --seed 11)

# Hostile names from files and the store open nothing outside the roots (watched by strace).
add_test(NAME paths_stay_inside
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/paths-test $<TARGET_FILE:tenrooms> ${TENROOMS_RES_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/paths)
set_tests_properties(paths_stay_inside PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 600)

# Without a sound card: one line about silent playback, none of alsa-lib's own.
add_test(NAME alsa_quiet_on_fallback
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tenrooms>
                 -DDATA=${CMAKE_CURRENT_BINARY_DIR}/alsa-data
                 -P ${CMAKE_CURRENT_LIST_DIR}/quiet_alsa.cmake)
# A window's libraries (SDL's video drivers, D-Bus) keep allocations LeakSanitizer calls
# leaks, with or without sound; the other runs of the sanitizer build check ours.
set_tests_properties(alsa_quiet_on_fallback PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
