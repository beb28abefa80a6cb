# Fails when a source file of the application outside its X11 layers talks to the X server itself:
# includes an xcb or Xlib header or Qt's native X11 interface, or names an xcb function, type or
# constant. Tamso/Platform is the application's way to the server and Tamso/Capture/X11 the
# capture's own; tests and test support may drive the server directly.
# cmake -DSOURCE_DIR=<the Tamso folder> -P CheckX11Layer.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(FILTER sources EXCLUDE REGEX "^(Platform|Capture/X11|TestSupport)/|(^|/)tests/")
set(forbidden "#[ \t]*include[ \t]*[<\"](xcb|X11)/|qguiapplication_platform\\.h|xcb_[a-z]|XCB_[A-Z]")
set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "${forbidden}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND offences "\n  Tamso/${source}: ${line}")
  endforeach()
endforeach()
list(LENGTH sources checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
if(offences)
  message(FATAL_ERROR "X11 calls outside Tamso/Platform and Tamso/Capture/X11:${offences}")
endif()
