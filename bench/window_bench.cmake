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
