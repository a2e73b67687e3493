# Included by `fuzz/build.sh` right after the project() call of the root
# CMakeLists.txt (CMAKE_PROJECT_filmwick_INCLUDE), so the ordinary build stays
# untouched. Every target of the project, its own libraries included, gets
# libFuzzer's coverage instrumentation and the two sanitizers; only the fuzz
# targets themselves link libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++-19.")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# One libFuzzer program per target; `fuzz/run.sh` runs them on their seeds.
# The libraries they link are defined after this file is read, which CMake
# allows.
set(fuzz_targets films_js json_file film router poster_name page)
add_custom_target(fuzz_targets)
foreach(name ${fuzz_targets})
  add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
  # The project's language settings come after this file; the targets take
  # them here.
  target_compile_features(fuzz_${name} PRIVATE cxx_std_23)
  set_target_properties(fuzz_${name} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(fuzz_${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  # filmwick_app is linked for the poster scheme's name rule only; the linker
  # takes no more of it than that.
  target_link_libraries(fuzz_${name} PRIVATE filmwick_app)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets fuzz_${name})
endforeach()
