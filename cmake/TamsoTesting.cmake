# tamso_add_test(NAME target SOURCES ... LIBRARIES ... [LABELS ...])
# One GoogleTest executable, each of its tests registered with CTest.
function(tamso_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main)
  # An empty LABELS value would vanish from the list and turn TIMEOUT into a label.
  set(properties TIMEOUT 600)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # Listing the tests (before they run) can take well over CMake's default 5 s on a loaded machine.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tamso_add_gui_test(NAME target [X11] SOURCES ... LIBRARIES ... [LAUNCHER command ...])
# A GoogleTest executable for windows and widgets, with a QApplication for the run; a launcher
# command, given, starts every run of it (one that sets up the display, say).
# Without X11 its tests paint offscreen. With X11 they drive the display the test command starts
# (tests skip themselves without $DISPLAY) and run one at a time: they share the pointer, the
# keyboard, the clipboard and the screen.
function(tamso_add_gui_test)
  cmake_parse_arguments(T "X11" "NAME" "SOURCES;LIBRARIES;LAUNCHER" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/Tamso/TestSupport/GuiTestMain.cpp)
  if(T_LAUNCHER)
    # Listing and running the tests both go through the launcher.
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_LAUNCHER}")
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/TamsoCore/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} TamsoCore Qt6::Widgets GTest::gtest)
  if(T_X11)
    set(properties LABELS x11 RESOURCE_LOCK x11 TIMEOUT 600)
  else()
    set(properties ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 600)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tamso_add_exports_test(NAME test LIBRARY target SYMBOLS ...)
# Checks with nm that a shared library exports exactly SYMBOLS.
function(tamso_add_exports_test)
  cmake_parse_arguments(T "" "NAME;LIBRARY" "SYMBOLS" ${ARGN})
  find_program(NM nm REQUIRED)
  string(REPLACE ";" "\\;" symbols "${T_SYMBOLS}")
  add_test(NAME ${T_NAME}
    COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=$<TARGET_FILE:${T_LIBRARY}> "-DEXPECTED=${symbols}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()
