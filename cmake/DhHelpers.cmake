# Small helpers shared by every folder's CMakeLists.txt.

# Warnings on and fatal for our own code.
function(dh_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The game's folders under src/, in no particular order (each library names what it links).
set(DH_GAME_FOLDERS hash platform persistence shell pagebase net game title avatar promo)

# dh_library(NAME FOLDER [GAME] [DEPS ...] [ONLY regex] [EXCLUDE regex...]): a static library of
# every .cpp under FOLDER (with ONLY, of those matching it; a folder may hold two libraries). Its include path is its place in the map (see scripts/check-map): the root for
# the engine and the hosts, so engine code cannot name a game header; GAME folders (under src/)
# also get src/ and are collected into libdoubleheader.
function(dh_library name folder)
  cmake_parse_arguments(A "GAME" "ONLY" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(A_ONLY)
    list(FILTER srcs INCLUDE REGEX "${A_ONLY}")
  endif()
  # The patterns see paths inside the checkout ("/engine/web/X.cpp"), never where it lives: a clone
  # under a folder named like an excluded one keeps its sources.
  foreach(ex IN LISTS A_EXCLUDE)
    set(kept)
    foreach(src IN LISTS srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      if(NOT "/${rel}" MATCHES "${ex}")
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  if(NOT srcs)
    # An empty folder still gives a target, so others can depend on it before it has code.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// placeholder translation unit of an empty library\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_GAME)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  dh_warnings(${name})
  if(A_GAME)
    set_property(GLOBAL APPEND PROPERTY DH_GAME_LIBS ${name})
  endif()
endfunction()

# Embeds a 256-byte table file as `extern const unsigned char SYMBOL[256];` at build time,
# so tables are settings, never literals in the sources.
function(dh_embed_table target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTable.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedTable.cmake
    COMMENT "Embedding ${symbol} from ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# dh_add_gtest(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one GoogleTest program,
# each of its tests registered with CTest.
function(dh_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  # Several people add tests at once: outside ./test (DH_STRICT) a source not written yet does not
  # break everyone's configure, but its program fails instead of running.
  set(present "")
  foreach(src IN LISTS A_SOURCES)
    if(IS_ABSOLUTE ${src})
      set(path ${src})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(EXISTS ${path})
      list(APPEND present ${src})
    elseif(DH_STRICT)
      message(FATAL_ERROR "${name}: missing test source ${src}")
    else()
      # Never skipped in silence: the program becomes one failing test that names the file.
      message(WARNING "${name}: missing test source ${src}; registered as a failing test")
      set(fail_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_missing_source.cmake)
      file(WRITE ${fail_script} "message(FATAL_ERROR \"${name}: missing test source ${src}\")\n")
      add_test(NAME ${name}.MissingSource COMMAND ${CMAKE_COMMAND} -P ${fail_script})
      return()
    endif()
  endforeach()
  add_executable(${name} ${present})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # The checkout's paths live in one generated source file (see dh_test_paths), not on every
  # compile line, so the compiler cache serves a fresh clone in another folder.
  dh_test_paths_library()
  target_link_libraries(${name} PRIVATE dh_test_paths)
  dh_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT "no-asan" IN_LIST A_LABELS)
    # The AddressSanitizer stage builds only the programs it runs.
    if(NOT TARGET dh_asan_tests)
      add_custom_target(dh_asan_tests)
    endif()
    add_dependencies(dh_asan_tests ${name})
  endif()
  if("tsan" IN_LIST A_LABELS)
    # The ThreadSanitizer build compiles only the threaded test programs.
    if(NOT TARGET dh_tsan_tests)
      add_custom_target(dh_tsan_tests)
    endif()
    add_dependencies(dh_tsan_tests ${name})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${A_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # Labels are applied after discovery: the discovery script would split a list of them.
  if(A_LABELS)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\n"
      # A program a stage does not build (the sanitizer stages build only what they run) leaves
      # its placeholder test, which carries the labels too so the stage's filter leaves it out.
      "else()\n  set_tests_properties(${name}_NOT_BUILT PROPERTIES LABELS \"${A_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()

# dh_test_paths: DhSourceDir()/DhBinaryDir() for tests and benchmarks (tests/support/TestPaths.h).
function(dh_test_paths_library)
  if(TARGET dh_test_paths)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/dh_test_paths.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT
    "#include \"tests/support/TestPaths.h\"\n\nstd::string DhSourceDir() { return \"@CMAKE_SOURCE_DIR@\"; }\nstd::string DhBinaryDir() { return \"@CMAKE_BINARY_DIR@\"; }\n"
    @ONLY)
  add_library(dh_test_paths STATIC ${out})
  target_include_directories(dh_test_paths PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

function(dh_finish_game_library)
  get_property(libs GLOBAL PROPERTY DH_GAME_LIBS)
  # What the tests and programs link: every game folder and the engine.
  add_library(doubleheader_static INTERFACE)
  target_link_libraries(doubleheader_static INTERFACE ${libs} eng_services eng_core)
  # The shared library a host loads: everything, including the exported native entry points.
  set(stub ${CMAKE_BINARY_DIR}/doubleheader_so.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// the shared library is made of the static folder libraries\n")
  endif()
  add_library(doubleheader SHARED ${stub})
  target_link_libraries(doubleheader PRIVATE -Wl,--whole-archive ${libs} -Wl,--no-whole-archive
                        eng_services eng_core)
endfunction()

# Fails the configure when the game's libraries link in a circle: each links only libraries below
# it, so the linker takes every one once, in order, and no library needs another that needs it.
function(dh_check_no_link_cycles)
  get_property(libs GLOBAL PROPERTY DH_GAME_LIBS)
  set_property(GLOBAL PROPERTY _DH_LINK_LIBS ${libs})
  foreach(lib IN LISTS libs)
    set_property(GLOBAL PROPERTY _DH_LINK_STATE_${lib} "")
  endforeach()
  foreach(lib IN LISTS libs)
    _dh_link_visit(${lib} "")
  endforeach()
endfunction()

function(_dh_link_visit lib path)
  get_property(state GLOBAL PROPERTY _DH_LINK_STATE_${lib})
  if(state STREQUAL "done")
    return()
  endif()
  if(state STREQUAL "open")
    message(FATAL_ERROR "The game's libraries link in a circle: ${path}${lib}")
  endif()
  set_property(GLOBAL PROPERTY _DH_LINK_STATE_${lib} open)
  get_property(libs GLOBAL PROPERTY _DH_LINK_LIBS)
  get_target_property(deps ${lib} LINK_LIBRARIES)
  foreach(dep IN LISTS deps)
    if(dep IN_LIST libs)
      _dh_link_visit(${dep} "${path}${lib} -> ")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _DH_LINK_STATE_${lib} done)
endfunction()
