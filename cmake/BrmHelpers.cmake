# Build helpers shared by every folder.

# Compile flags of each processor level of the FFT and vector primitives.
# Levels 0 (SSE2) and 1 (SSE3) need nothing beyond x86-64; FMA is never enabled.
set(BRM_LEVEL_FLAGS_0 "")
set(BRM_LEVEL_FLAGS_1 "")
set(BRM_LEVEL_FLAGS_2 "-mssse3")
set(BRM_LEVEL_FLAGS_3 "-mssse3;-mmovbe")
set(BRM_LEVEL_FLAGS_4 "-msse4.1")
set(BRM_LEVEL_FLAGS_5 "-mavx")

# brm_level_sources(<target> LEVEL <n> SOURCES <files...>)
# Adds sources to <target> compiled with exactly the flags of level <n>.
function(brm_level_sources target)
  cmake_parse_arguments(ARG "" "LEVEL" "SOURCES" ${ARGN})
  if(NOT DEFINED BRM_LEVEL_FLAGS_${ARG_LEVEL})
    message(FATAL_ERROR "brm_level_sources: unknown level '${ARG_LEVEL}'")
  endif()
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  if(BRM_LEVEL_FLAGS_${ARG_LEVEL})
    set_source_files_properties(${ARG_SOURCES} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "${BRM_LEVEL_FLAGS_${ARG_LEVEL}}")
  endif()
endfunction()

# brm_folder_library(<name> FOLDERS <folders...> USES <libraries...>)
# One static library of the .cpp files directly in the listed folders (relative
# to the calling CMakeLists.txt), over the libraries it uses. The folders and
# uses are also what scripts/check-layers holds every include to: a library's
# files include only its own headers and those of the libraries below it.
function(brm_folder_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;USES" ${ARGN})
  set(sources)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(${name} PUBLIC ${ARG_USES})
endfunction()

# brm_glob_sources_tree(<var> <dir>): the .cpp files in <dir> and its
# concept folders.
function(brm_glob_sources_tree var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# brm_glob_sources(<var> <dir>): the .cpp files directly in <dir>.
function(brm_glob_sources var dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Run order under 'ctest -j': a test's COST puts it ahead of cheaper ones,
# so the long tests start first and no processor idles at the end beside one
# long test that happened to start late (a fresh build has no times of its
# own yet; ctest learns them from the second run on). The x11 tests hold
# one display lock, so the two long ones go first of all: their chain runs
# beside the other tests instead of after them. The figures are about
# seconds in the test command's runs on two processors; only their order
# matters.
set(BRM_TEST_COSTS
  brm_plugin_x11_tests=290 brm_plugin_x11_editor_cycles=280
  brm_ui_tests=170 brm_plugin_tests_programs=150 brm_render_tests=130 brm_fft_tests=120 brm_plugin_tests=115
  brm_plugin_tests_oversampling=95
  brm_plugin_thread_stress=65 brm_plugin_adapter_tests=55 brm_core_tests=47 brm_audio_tests=16
  fuzz_replay_dispatcher=10 brm_clang_sanitizer_check=9 brm_platform_tests=8 brm_app_tests=8
  brm_rt_stress=60 brm_rt_tests=47 brm_bank_tests=45 brm_bank_tests_44100=35
  brm_fft_tests_isa_level5=51 brm_fft_tests_isa_level4=39 brm_fft_tests_isa_level3=38
  brm_fft_tests_isa_level2=37 brm_fft_tests_isa_level1=23 brm_fft_tests_isa_level0=15)

# brm_apply_test_cost(<test>): the test's COST from BRM_TEST_COSTS, if listed.
function(brm_apply_test_cost name)
  foreach(entry ${BRM_TEST_COSTS})
    if(entry MATCHES "^${name}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# brm_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>]
#              [ISA_CPU <qemu cpu model>] [TIMEOUT <seconds>])
# One GoogleTest executable registered with CTest. Labels: unit (default),
# x11 (needs a display), isa (runs under qemu-x86_64 -cpu ISA_CPU), long (opt-in).
function(brm_add_test name)
  cmake_parse_arguments(ARG "" "ISA_CPU;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} brm_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  # The tests' shared precompiled header (Tests/CMakeLists.txt), where it
  # pays: a program of a file or two would wait for it for nothing.
  list(LENGTH ARG_SOURCES source_count)
  if(TARGET brm_test_pch AND source_count GREATER 3)
    target_precompile_headers(${name} REUSE_FROM brm_test_pch)
  endif()
  # Unity build (BRM_UNITY, Tests/CMakeLists.txt): the program's files are
  # compiled BRM_UNITY_BATCH at a time, in the order of their paths, so the
  # product headers they share are parsed once per batch instead of once per
  # file. A file compiled on its own (a source property of its own, such as
  # COMPILE_DEFINITIONS, or SKIP_UNITY_BUILD_INCLUSION) stays out of the
  # batches.
  if(BRM_UNITY AND source_count GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${BRM_UNITY_BATCH})
    # GCC's note on a class deriving from one in an anonymous namespace
    # speaks of headers: in a batch every test file but the first looks like
    # one, and a fixture in an anonymous namespace is the files' usual form.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(ARG_ISA_CPU)
    find_program(BRM_QEMU qemu-x86_64 REQUIRED)
    add_test(NAME ${name} COMMAND ${BRM_QEMU} -cpu ${ARG_ISA_CPU} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  brm_apply_test_cost(${name})
  if("x11" IN_LIST ARG_LABELS)
    # Tests on the display read back window pixels: one at a time, so no
    # other test's window covers theirs.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x-display)
  endif()
  if(BRM_TSAN)
    # The project's intended races (the lock-free stack's read of a link).
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/tsan.supp")
  endif()
endfunction()

# brm_add_bench(<name> SOURCES <files...> [LIBS <libs...>])
function(brm_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
