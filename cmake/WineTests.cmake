# ctest runs the cross-built test programs under 32-bit Wine, in a prefix of
# this build tree. The build makes the prefix alongside compiling (it takes
# seconds of mostly waiting); a ctest fixture makes it too, for a ctest run on
# its own.
find_program(TOV_WINE wine REQUIRED)
set(TOV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TOV_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)

add_custom_command(OUTPUT ${TOV_WINE_PREFIX}/.tov-ready
                   COMMAND bash ${TOV_WINE_RUNNER} ${TOV_WINE_PREFIX} --init
                   DEPENDS ${TOV_WINE_RUNNER} VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${TOV_WINE_PREFIX}/.tov-ready)

add_test(NAME wine_prefix COMMAND bash ${TOV_WINE_RUNNER} ${TOV_WINE_PREFIX} --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)

# tov_add_cross_test(name env): the whole program as one test, passed only
# when GoogleTest's own summary says so.
function(tov_add_cross_test name env)
  add_test(NAME ${name} COMMAND bash ${TOV_WINE_RUNNER} ${TOV_WINE_PREFIX} $<TARGET_FILE:${name}> ${env})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
endfunction()
