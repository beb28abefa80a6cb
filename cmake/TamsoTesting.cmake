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
  # A folder may change its tests' environment (CTest's ENVIRONMENT_MODIFICATION form).
  if(TAMSO_TEST_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT_MODIFICATION "${TAMSO_TEST_ENVIRONMENT}")
  endif()
  # Listing the tests (before they run) can take well over CMake's default 5 s on a loaded machine.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tamso_add_gui_test(NAME target [X11] SOURCES ... LIBRARIES ... [XFT_DPI dpi ...] [DESKTOPS desktop ...])
# A GoogleTest executable for windows and widgets, with a QApplication for the run.
# Without X11 its tests paint offscreen. With X11 they drive the display the test command starts
# (tests skip themselves without $DISPLAY) and run one at a time: they share the pointer, the
# keyboard, the clipboard and the screen. XFT_DPI and DESKTOPS list the desktops the tests run on
# (see tamso_discover_desktop_tests).
function(tamso_add_gui_test)
  cmake_parse_arguments(T "X11" "NAME" "SOURCES;LIBRARIES;XFT_DPI;DESKTOPS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/Tamso/TestSupport/GuiTestMain.cpp)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/TamsoCore/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} TamsoCore Qt6::Widgets GTest::gtest)
  if(T_X11)
    tamso_discover_desktop_tests(${T_NAME} XFT_DPI ${T_XFT_DPI} DESKTOPS ${T_DESKTOPS})
  else()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 600
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# tamso_discover_desktop_tests(target [XFT_DPI dpi ...] [DESKTOPS desktop ...] [TEST_FILTER filter])
# Registers the tests of an X11 test executable once for every desktop it lists, one at a time.
# XFT_DPI: the X server's Xft.dpi while the test process runs (192 scales by 2, 144 by 1.5); each
# test is listed once per value, named with "@<dpi>dpi" after it, except 96, the unscaled desktop,
# which keeps the test's own name and the server's resources as they are. The test process finds
# the value in $TAMSO_XFT_DPI.
# DESKTOPS: the window managers and panels (scripts/with-display names them); each test is listed
# once per desktop, named with "@<desktop>" after it, except openbox, the test command's own
# desktop, which keeps the test's own name. Every other desktop gets an X server of its own for
# the test process, which finds the name in $TAMSO_DESKTOP. Both lists together list every pair.
# TEST_FILTER (a --gtest_filter pattern) lists only the tests it matches: to list some tests of an
# executable on more desktops than the rest, call again for those.
function(tamso_discover_desktop_tests target)
  cmake_parse_arguments(T "" "TEST_FILTER" "XFT_DPI;DESKTOPS" ${ARGN})
  set(properties LABELS x11 RESOURCE_LOCK x11 TIMEOUT 600)
  set(filter "")
  if(T_TEST_FILTER)
    set(filter TEST_FILTER "${T_TEST_FILTER}")
  endif()
  if(NOT T_XFT_DPI)
    set(T_XFT_DPI 96)
  endif()
  if(NOT T_DESKTOPS)
    set(T_DESKTOPS openbox)
  endif()
  # Listing and running the tests both go through the script that starts the desktop and sets
  # the resource.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-desktop)
  foreach(desktop IN LISTS T_DESKTOPS)
    foreach(dpi IN LISTS T_XFT_DPI)
      set(suffix "")
      set(environment "")
      if(NOT desktop STREQUAL "openbox")
        string(APPEND suffix "@${desktop}")
        list(APPEND environment ENVIRONMENT_MODIFICATION TAMSO_DESKTOP=set:${desktop})
      endif()
      if(NOT dpi EQUAL 96)
        string(APPEND suffix "@${dpi}dpi")
        list(APPEND environment ENVIRONMENT TAMSO_XFT_DPI=${dpi})
      endif()
      gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_SUFFIX "${suffix}" ${filter}
        PROPERTIES ${properties} ${environment}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endforeach()
  endforeach()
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

# tamso_add_include_order_test(NAME test ORDER folder... INCLUDE_DIRS folder...)
# Checks that no source file includes a header of a folder above its own in ORDER, the folders
# from the bottom up; INCLUDE_DIRS are the folders that targets add to the include path (see
# CheckIncludeOrder.cmake). Folders are relative to the project's root.
function(tamso_add_include_order_test)
  cmake_parse_arguments(T "" "NAME" "ORDER;INCLUDE_DIRS" ${ARGN})
  string(REPLACE ";" "\\;" order "${T_ORDER}")
  string(REPLACE ";" "\\;" directories "${T_INCLUDE_DIRS}")
  add_test(NAME ${T_NAME}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} "-DORDER=${order}" "-DINCLUDE_DIRS=${directories}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludeOrder.cmake)
endfunction()
