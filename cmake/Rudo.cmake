# Helpers shared by every library, test and peer definition.

set(RUDO_PEER_DIR ${CMAKE_BINARY_DIR}/peers)

# The shared folder of published test vectors lies beside the repository
# (beside the folder of worktrees for a git worktree); override with
# -DRUDO_SHARED_DIR=<folder>.
set(_rudo_shared ${PROJECT_SOURCE_DIR}/../shared)
if(NOT IS_DIRECTORY ${_rudo_shared} AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/../../shared)
  set(_rudo_shared ${PROJECT_SOURCE_DIR}/../../shared)
endif()
set(RUDO_SHARED_DIR ${_rudo_shared} CACHE PATH "Folder of the published test vectors")

# rudo_library(<name> [WIDGETS] [DEPS <targets...>] [SOURCES <extra files...>])
# Builds every .cpp of the current folder into one static library. A library
# without WIDGETS is core: it may use QtCore/QtGui but never Qt Widgets, and
# the configure step fails if one of its dependencies drags Widgets in.
function(rudo_library name)
  cmake_parse_arguments(A "WIDGETS" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(srcs OR A_SOURCES)
    set(scope PUBLIC)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${srcs} ${hdrs} ${A_SOURCES})
  else()
    # A folder whose code has not arrived yet: a header-only library.
    set(scope INTERFACE)
    add_library(${name} INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} ${scope} ${A_DEPS})
  if(A_WIDGETS)
    target_link_libraries(${name} ${scope} Qt6::Widgets)
    set_property(GLOBAL APPEND PROPERTY RUDO_WIDGET_LIBRARIES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY RUDO_CORE_LIBRARIES ${name})
  endif()
endfunction()

function(_rudo_collect_links target out)
  set(seen ${${out}})
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  get_target_property(ilinks ${target} INTERFACE_LINK_LIBRARIES)
  if(ilinks)
    list(APPEND links ${ilinks})
  endif()
  foreach(l IN LISTS links)
    if(TARGET ${l} AND NOT l IN_LIST seen)
      list(APPEND seen ${l})
      get_target_property(imported ${l} IMPORTED)
      if(NOT imported)
        _rudo_collect_links(${l} seen)
      endif()
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(rudo_check_core_libraries)
  get_property(core GLOBAL PROPERTY RUDO_CORE_LIBRARIES)
  get_property(widgets GLOBAL PROPERTY RUDO_WIDGET_LIBRARIES)
  foreach(lib IN LISTS core)
    set(all "")
    _rudo_collect_links(${lib} all)
    foreach(bad Qt6::Widgets Qt6::PrintSupport Qt6::Charts ${widgets})
      if(bad IN_LIST all)
        message(FATAL_ERROR "core library ${lib} links ${bad}; core code must stay free of Qt Widgets")
      endif()
    endforeach()
  endforeach()
endfunction()

# The tests' temporary folders (their home folders, settings files, files
# saved and exported) lie in a memory-backed folder where the system has one:
# the program syncs every settings file it saves to the disk (a window's
# place among them, at every close), and a test that opens and closes
# windows by the thousand waited seconds a minute on those syncs.
# Empty: the system's temporary folder.
if(IS_DIRECTORY /dev/shm)
  set(_rudo_test_tmpdir /dev/shm)
else()
  set(_rudo_test_tmpdir "")
endif()
set(RUDO_TEST_TMPDIR "${_rudo_test_tmpdir}" CACHE PATH "Folder of the tests' temporary files (empty: the system's)")

# rudo_test(<name> [GUI] [DEPS <targets...>] [PEERS <peer names...>] [PEER_AS <name=peer...>]
#           [TIMEOUT <s>] [COST <s>]
#           [SKIPPABLE <test suites...>] [SEPARATE <tests...>] [SEPARATE_PEER_AS <name=peer...>]
#           [SEPARATE_COST <s>]
#           [LEFT_OUT <gtest patterns...>]
#           [SMALL_SCREEN <gtest filter>] [SCALED_SCREEN <gtest filter>])
# One GoogleTest binary from every .cpp of the current folder, registered with
# CTest. Every test binary runs with a temporary home folder; GUI tests get a
# QApplication on the offscreen platform, on a screen of 1024 by 768 pixels
# (tests/support/screens). The tests SMALL_SCREEN names run once more as
# <name>.800x600 on a screen of 800 by 600, those SCALED_SCREEN names as
# <name>.scale2 with a scale factor of 2 on the 1024 by 768 screen. PEERS names test servers (see
# rudo_peer) that CTest starts before the binary runs; each PEER_AS pair lets
# the tests reach the peer after "=" under the name before it (a cluster of
# the binary's own). COST is about how many seconds the main entry takes
# beside the others: CTest starts the costliest entries first where it has
# no times of an earlier run. Each SKIPPABLE suite
# (one whose cases skip together, as where published test vectors are absent)
# runs as its own CTest entry <name>.<suite>, which CTest reports as skipped
# when the suite skips. Each SEPARATE test (<suite>.<test>, one that takes
# long and keeps its data apart from the binary's other tests) runs as its
# own CTest entry <name>.<suite>.<test>, beside the others; SEPARATE_PEER_AS
# gives those entries servers of their own, as PEER_AS does, and
# SEPARATE_COST the seconds each takes (150 if not given). The main entry
# leaves out the tests LEFT_OUT matches, for entries the caller adds itself.
function(rudo_test name)
  cmake_parse_arguments(A "GUI" "TIMEOUT;COST;SEPARATE_COST;SMALL_SCREEN;SCALED_SCREEN"
                        "DEPS;PEERS;PEER_AS;SOURCES;SKIPPABLE;SEPARATE;SEPARATE_PEER_AS;LEFT_OUT" ${ARGN})
  if(NOT A_SEPARATE_COST)
    set(A_SEPARATE_COST 150)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} rudo_test_support GTest::gmock)
  if(A_GUI)
    target_link_libraries(${name} PRIVATE rudo_test_main_gui Qt6::Widgets Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE rudo_test_main)
  endif()
  set(entries ${name})
  set(apart "")
  foreach(suite IN LISTS A_SKIPPABLE)
    list(APPEND apart "${suite}.*")
  endforeach()
  list(APPEND apart ${A_SEPARATE} ${A_LEFT_OUT})
  if(apart)
    list(JOIN apart ":" others)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${others})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  foreach(suite IN LISTS A_SKIPPABLE)
    add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_filter=${suite}.*)
    # After the main entry: CTest starts first the entries that others wait
    # for (every entry that uses a test server is waited for by its stop),
    # and a long main entry without servers would otherwise start last.
    set_tests_properties(${name}.${suite} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" DEPENDS ${name})
    list(APPEND entries ${name}.${suite})
  endforeach()
  set(separate "")
  foreach(test IN LISTS A_SEPARATE)
    add_test(NAME ${name}.${test} COMMAND ${name} --gtest_filter=${test})
    # Unless they have servers of their own, they run after the binary's
    # main run, whose tests see the test servers' databases (a pop-up sized
    # to the names it lists). They run beside each other; CTest starts them
    # before shorter entries.
    set_tests_properties(${name}.${test} PROPERTIES COST ${A_SEPARATE_COST})
    if(NOT A_SEPARATE_PEER_AS)
      set_tests_properties(${name}.${test} PROPERTIES DEPENDS ${name})
    endif()
    list(APPEND entries ${name}.${test})
    list(APPEND separate ${name}.${test})
  endforeach()
  set(screens ${PROJECT_SOURCE_DIR}/tests/support/screens)
  if(A_SMALL_SCREEN)
    add_test(NAME ${name}.800x600 COMMAND ${name} --gtest_filter=${A_SMALL_SCREEN})
    list(APPEND entries ${name}.800x600)
  endif()
  if(A_SCALED_SCREEN)
    add_test(NAME ${name}.scale2 COMMAND ${name} --gtest_filter=${A_SCALED_SCREEN})
    list(APPEND entries ${name}.scale2)
  endif()
  # The time-out only catches a test that hangs: a GUI binary that takes four
  # or five minutes alone takes twice that beside seven others under the
  # sanitizers, and close to three times that on a machine busy besides.
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 1800)
  endif()
  # RUDO_SHARED_DIR set for ctest wins over the configured folder.
  set(env "RUDO_PEER_DIR=${RUDO_PEER_DIR}" "RUDO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "RUDO_SHARED_DIR_DEFAULT=${RUDO_SHARED_DIR}"
          "RUDO_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output"
          # Five frames of an allocation's call stack are kept (30 by
          # default): recording them took a quarter to a third of the run time
          # of the tests that allocate most; what the sanitizer detects is the
          # same, only its reports show shorter allocation stacks.
          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:malloc_context_size=5"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(RUDO_TEST_TMPDIR)
    list(APPEND env "TMPDIR=${RUDO_TEST_TMPDIR}")
  endif()
  set(separate_env ${env})
  if(A_PEER_AS)
    list(JOIN A_PEER_AS "," peer_as)
    list(APPEND env "RUDO_PEER_AS=${peer_as}")
  endif()
  set(shares_data ${separate})
  if(A_SEPARATE_PEER_AS)
    list(JOIN A_SEPARATE_PEER_AS "," peer_as)
    list(APPEND separate_env "RUDO_PEER_AS=${peer_as}")
    set(shares_data "")
  endif()
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${A_TIMEOUT}
                       ENVIRONMENT "${env};QT_QPA_PLATFORM=offscreen:configfile=${screens}/1024x768.json")
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
  if(A_SEPARATE_PEER_AS AND separate)
    set_tests_properties(${separate} PROPERTIES
                         ENVIRONMENT "${separate_env};QT_QPA_PLATFORM=offscreen:configfile=${screens}/1024x768.json")
  endif()
  # The runs on other screens share the test servers' data with the binary's
  # main run: they run after it, never beside it.
  if(A_SMALL_SCREEN)
    set_tests_properties(${name}.800x600 PROPERTIES DEPENDS "${name};${shares_data}"
                         ENVIRONMENT "${env};QT_QPA_PLATFORM=offscreen:configfile=${screens}/800x600.json;RUDO_SCREEN_TAG=800x600")
  endif()
  if(A_SCALED_SCREEN)
    set_tests_properties(${name}.scale2 PROPERTIES DEPENDS "${name};${name}.800x600;${shares_data}"
                         ENVIRONMENT "${env};QT_QPA_PLATFORM=offscreen:configfile=${screens}/1024x768.json;QT_SCALE_FACTOR=2;RUDO_SCREEN_TAG=scale2")
  endif()
  if(A_PEERS)
    set(fixtures "")
    foreach(p IN LISTS A_PEERS)
      list(APPEND fixtures peer_${p})
      # The Couchbase peers keep their documents in the shared memcached: a
      # test of theirs needs it for as long as it runs, or CTest may stop
      # memcached once the last test naming it directly has ended.
      if(p MATCHES "^couchbase([0-9]+)$")
        list(APPEND fixtures peer_memcached${CMAKE_MATCH_1})
      elseif(p MATCHES "^couchbase")
        list(APPEND fixtures peer_memcached)
      endif()
    endforeach()
    list(REMOVE_DUPLICATES fixtures)
    set_tests_properties(${entries} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    if(A_SEPARATE_PEER_AS AND separate)
      set(own "")
      foreach(pair IN LISTS A_SEPARATE_PEER_AS)
        string(REGEX REPLACE "^[^=]*=" "peer_" fixture "${pair}")
        list(APPEND own ${fixture})
      endforeach()
      set_tests_properties(${separate} PROPERTIES FIXTURES_REQUIRED "${fixtures};${own}")
    endif()
    # Peers backed by the one shared memcached hold data that tests of other
    # binaries would otherwise change or evict under them: such binaries run
    # one at a time.
    # The same holds for the tables of the one HBase server. A further
    # cluster (memcached3 and couchbase3, and so on) is shared the same way by
    # the binaries given it, beside those of the first.
    set(shared_data memcached couchbase couchbase_nodefault couchbase2)
    set(locks "")
    foreach(p IN LISTS A_PEERS)
      if(p IN_LIST shared_data)
        list(APPEND locks memcached_data)
      elseif(p MATCHES "^(memcached|couchbase)([3-9])$")
        list(APPEND locks memcached${CMAKE_MATCH_2}_data)
      endif()
    endforeach()
    list(REMOVE_DUPLICATES locks)
    if(hbase IN_LIST A_PEERS)
      list(APPEND locks hbase_data)
    endif()
    if(locks)
      set_tests_properties(${entries} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endif()
endfunction()

# rudo_plain(<target>)
# Builds a test server's target optimised and without the sanitizers, even in
# the sanitized build: one server answers every test of its kind at once, and
# under the sanitizers it took as much time as the tests it served.
function(rudo_plain target)
  if(NOT RUDO_SANITIZE)
    return()
  endif()
  get_target_property(compile ${target} COMPILE_OPTIONS)
  list(REMOVE_ITEM compile -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  get_target_property(link ${target} LINK_OPTIONS)
  list(REMOVE_ITEM link -fsanitize=address,undefined)
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${compile};-O2" LINK_OPTIONS "${link}")
endfunction()

# rudo_peer(<name> COMMAND <command...> [REQUIRES <peer names...>])
# A test server that CTest starts on a free port of 127.0.0.1 before the
# tests that name it, and stops after them. In the command, @PORT@ becomes
# the chosen port, @STATE@ a private scratch folder and @PEERS@ the folder of
# the env files. Its port, pid and log lie in ${RUDO_PEER_DIR}/<name>.env
# (KEY=VALUE lines; the command may append more); tests read them through
# PeerEnv. REQUIRES names peers that must run first (their env files exist).
function(rudo_peer name)
  cmake_parse_arguments(A "" "" "COMMAND;REQUIRES" ${ARGN})
  add_test(NAME peer_${name}_start
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/peer.sh start ${name} ${RUDO_PEER_DIR} ${A_COMMAND})
  add_test(NAME peer_${name}_stop
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/peer.sh stop ${name} ${RUDO_PEER_DIR})
  set_tests_properties(peer_${name}_start PROPERTIES FIXTURES_SETUP peer_${name} TIMEOUT 120
                       ENVIRONMENT "RUDO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set_tests_properties(peer_${name}_stop PROPERTIES FIXTURES_CLEANUP peer_${name} TIMEOUT 60)
  if(A_REQUIRES)
    set(fixtures "")
    foreach(p IN LISTS A_REQUIRES)
      list(APPEND fixtures peer_${p})
    endforeach()
    set_tests_properties(peer_${name}_start PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()
