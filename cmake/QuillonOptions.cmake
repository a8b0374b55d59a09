# Warnings, sanitizers and the helpers every target uses.
set(QUILLON_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(QUILLON_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUILLON_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUILLON_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLON_SANITIZE must be empty, address or thread")
endif()

# A deliverable that other programs load by file name: "X.so" with no "lib"
# prefix, beside its callers.
# Each carries a version record in place of Windows file version information:
# the text "QuillonVersionRecord_<name as a C identifier>" (one name per
# deliverable, so that libraries loaded together never share a symbol).
function(quillon_shared_library name)
  set(version_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  set(QUILLON_VERSION_NAME ${name})
  string(MAKE_C_IDENTIFIER "${name}" QUILLON_VERSION_SYMBOL)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version_record.cpp.in ${version_source} @ONLY)
  add_library(${name} SHARED ${ARGN} ${version_source})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
  target_compile_definitions(${name} PRIVATE QUILLON_DELIVERABLE="${name}")
endfunction()

# A program with its version record:
#   quillon_program(name [OUTPUT_NAME "file name"] sources...)
# OUTPUT_NAME gives the program a file name that a target name cannot hold (a
# blank); the version record then carries that name.
function(quillon_program name)
  cmake_parse_arguments(P "" "OUTPUT_NAME" "" ${ARGN})
  set(file_name ${name})
  if(P_OUTPUT_NAME)
    set(file_name "${P_OUTPUT_NAME}")
  endif()
  set(version_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  set(QUILLON_VERSION_NAME "${file_name}")
  string(MAKE_C_IDENTIFIER "${file_name}" QUILLON_VERSION_SYMBOL)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version_record.cpp.in ${version_source} @ONLY)
  add_executable(${name} ${P_UNPARSED_ARGUMENTS} ${version_source})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME "${file_name}")
  target_compile_definitions(${name} PRIVATE QUILLON_DELIVERABLE="${file_name}")
endfunction()

# A test program run through CTest. Labels: "network" for tests that need the
# test network (root), "peer" for tests that start an outside peer.
function(quillon_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# A test program that runs inside the test network beside a peer:
#   quillon_network_test(name SOURCES ... LIBS ... [PEER argv...] [WAIT_UDP port] [ARGS ...])
# The peer's arguments may use @PEER_IF@, @PEER_IP@ and the rest (tests/support/testnet).
# Labelled "network"; skipped (exit 77) where namespaces cannot be made.
set(QUILLON_TESTNET ${CMAKE_SOURCE_DIR}/tests/support/testnet CACHE INTERNAL "")
function(quillon_network_test name)
  cmake_parse_arguments(T "" "WAIT_UDP;TIMEOUT" "SOURCES;LIBS;PEER;ARGS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(wait "")
  if(T_WAIT_UDP)
    set(wait --wait-udp ${T_WAIT_UDP})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${QUILLON_TESTNET} ${wait} ${T_PEER} -- $<TARGET_FILE:${name}> ${T_ARGS})
  # Each counts as two processors, so that a parallel CTest run never has
  # more than half the cores' worth of peers and receivers competing at once.
  set_tests_properties(${name} PROPERTIES LABELS "network;${T_LABELS}" SKIP_RETURN_CODE 77 TIMEOUT ${T_TIMEOUT}
                                          PROCESSORS 2)
endfunction()
