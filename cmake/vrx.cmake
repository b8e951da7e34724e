# Helpers shared by every subsystem's CMakeLists.txt.

# True when subsystem NAME is to be configured (VRX_SUBSYSTEMS is "all" or lists it).
function(vrx_wanted name out)
  if(VRX_SUBSYSTEMS STREQUAL "all" OR name IN_LIST VRX_SUBSYSTEMS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Adds <dir>/<sub>/CMakeLists.txt for every wanted subsystem that has one.
function(vrx_add_subsystems dir)
  foreach(sub IN ITEMS platform core ui control instruments datalog dut sim routing steps procedures executive install campaign support e2e)
    vrx_wanted(${sub} wanted)
    if(wanted AND EXISTS ${dir}/${sub}/CMakeLists.txt)
      add_subdirectory(${dir}/${sub} ${CMAKE_CURRENT_BINARY_DIR}/${sub})
    endif()
  endforeach()
endfunction()

# vrx_add_test(<name> SOURCES <files...> LIBS <libs...> [DOUBLES <folders...>])
# A test program linking what it uses. DOUBLES names the folders whose "not
# in this build" answers it takes from the stand-ins of tests/support
# (dut, rdutlib, instruments, routing, procedures, barcode).
function(vrx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DOUBLES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  foreach(d IN LISTS T_DOUBLES)
    target_link_libraries(${name} PRIVATE vrx_double_${d})
  endforeach()
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock vrx_test_support ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    VRX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VRX_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
