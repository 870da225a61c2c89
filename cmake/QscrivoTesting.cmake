# qscrivo_add_test(NAME SOURCES ... [LABEL core] [LIBS ...] [LOCK name] [ENV k=v ...]
#                  [TIMEOUT s] [WRAPPER cmd ...] [QT] [FULL_STACKS])
# Builds one test program and registers it with ctest. Every test runs through
# tests/tools/isolate, which gives it a private HOME, XDG folders (0700) and TMPDIR.
# QT links the application library and Qt Test and sets the offscreen platform.
set(QSCRIVO_ISOLATE ${CMAKE_SOURCE_DIR}/tests/tools/isolate)
set(QSCRIVO_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/tools/lsan.supp)
set(QSCRIVO_TSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/tools/tsan.supp)
# The thread-sanitizer build: the sanitizer writes its reports into a folder of the test's own
# (see tests/tools/isolate), where tsan-reports checks them and fails the test for any report
# left; the programs themselves end as they would without the sanitizer.
set(QSCRIVO_TSAN_ENV "")
if(QSCRIVO_TSAN)
  set(QSCRIVO_TSAN_ENV
    "TSAN_OPTIONS=suppressions=${QSCRIVO_TSAN_SUPP}:print_suppressions=0:halt_on_error=0:exitcode=0:second_deadlock_stack=1:history_size=4"
    "QSCRIVO_TSAN_MODULES=${QSCRIVO_TSAN_MODULES}")
endif()

function(qscrivo_add_test name)
  cmake_parse_arguments(T "QT;FULL_STACKS" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS;ENV;WRAPPER;ARGS;INCLUDES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # No test loads a PKCS#11 module installed on the machine: the module table's default points
  # nowhere unless the test chooses its own.
  list(PREPEND T_ENV "QSCRIVO_PKCS11_MODULES=/nonexistent/qscrivo-test-default-pkcs11.so")
  if(T_QT)
    target_link_libraries(${name} PRIVATE qscrivo4core Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    list(APPEND T_ENV "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_LIBS)
    target_link_libraries(${name} PRIVATE ${T_LIBS})
  endif()
  if(T_INCLUDES)
    target_include_directories(${name} PRIVATE ${T_INCLUDES})
  endif()
  target_compile_definitions(${name} PRIVATE
    QSCRIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QSCRIVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QSCRIVO_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${QSCRIVO_ISOLATE} ${T_WRAPPER} $<TARGET_FILE:${name}> ${T_ARGS})
  if(NOT T_LABEL)
    message(FATAL_ERROR "test ${name} has no LABEL")
  endif()
  # FULL_STACKS records whole allocation stacks, so that leak suppressions can name the
  # Qt functions behind them (slower: only for tests that start Qt threads).
  set(T_UNWIND "")
  if(T_FULL_STACKS)
    set(T_UNWIND ":fast_unwind_on_malloc=0")
  endif()
  list(APPEND T_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1${T_UNWIND}"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${QSCRIVO_LSAN_SUPP}:print_suppressions=0"
    ${QSCRIVO_TSAN_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${T_ENV}")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  if(T_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_LOCK})
  endif()
endfunction()

# Registers a shell or python check (no build step) with the same isolation.
function(qscrivo_add_script_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;LOCK" "COMMAND;ENV;DEPENDS" ${ARGN})
  add_test(NAME ${name} COMMAND ${QSCRIVO_ISOLATE} ${T_COMMAND})
  list(APPEND T_ENV "LSAN_OPTIONS=suppressions=${QSCRIVO_LSAN_SUPP}:print_suppressions=0" ${QSCRIVO_TSAN_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${T_ENV}")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_LOCK})
  endif()
endfunction()
