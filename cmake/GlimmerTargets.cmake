# Every library takes all the sources below its folder, so adding a file needs no build edit.
# glimmer_library(<target> <folder relative to the source root> [EXCLUDE <regex>] [LIBS <libraries>...])
function(glimmer_library target folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # an empty library still gives the dependants something to link against
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(GLIMMER_FUZZ)
    # Coverage feedback for libFuzzer. The tests link the same libraries without libFuzzer (the
    # sanitizer runtime answers the hooks) and their own code goes without it: it compiles and runs
    # faster.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# The shared test corpus: $GLIMMER_CORPUS, else ../shared/corpus beside the checkout, else the
# machine-wide copy. Tests that need it skip when none exists.
set(GLIMMER_CORPUS_DIR "")
foreach(candidate "$ENV{GLIMMER_CORPUS}" "${CMAKE_SOURCE_DIR}/../shared/corpus" "/work/shared/corpus")
  if(candidate AND IS_DIRECTORY "${candidate}")
    set(GLIMMER_CORPUS_DIR "${candidate}")
    break()
  endif()
endforeach()

# glimmer_tests(<target> <folder under tests/> LIBS <libraries>...): one GoogleTest binary per library.
function(glimmer_tests target folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    GLIMMER_CORPUS_DIR="${GLIMMER_CORPUS_DIR}"
    GLIMMER_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
