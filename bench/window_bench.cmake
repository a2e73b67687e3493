# The window start-up benchmark: never built by default.
#   cmake --build build --target window_bench
add_executable(window_bare EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/window_bare.cpp)
pkg_check_modules(BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_link_libraries(window_bare PRIVATE PkgConfig::BENCH_WEBKIT)
set_target_properties(window_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_target(window_bench
  COMMAND xvfb-run -a dbus-run-session -- node ${CMAKE_CURRENT_LIST_DIR}/window_startup.mjs ${CMAKE_BINARY_DIR}
  DEPENDS filmwick window_bare
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  USES_TERMINAL
)

# The page benchmark: the editor page in the real window and the public site
# in Chromium, each beside a reference measured in the same run.
#   cmake --build build --target page_bench
add_executable(window_reference EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/window_reference.cpp)
target_link_libraries(window_reference PRIVATE PkgConfig::BENCH_WEBKIT)
set_target_properties(window_reference PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_custom_target(page_bench
  COMMAND xvfb-run -a -s "-screen 0 1400x1000x24" node ${CMAKE_CURRENT_LIST_DIR}/page-speed.mjs ${CMAKE_BINARY_DIR}
  DEPENDS filmwick window_reference
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  USES_TERMINAL
)
