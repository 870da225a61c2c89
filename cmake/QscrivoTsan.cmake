# The thread-sanitizer build (QSCRIVO_TSAN). Every program gets tests/tools/tsan-clone.c, which
# keeps the sanitizer's clone() handling away from the processes Qt starts (see that file), and
# tsan-modules.txt names the file of every program and shared library built here, for
# tests/tools/tsan-reports to tell our code from the libraries built without the sanitizer.
function(qscrivo_tsan_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools/tsan-clone.c)
      target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
    endif()
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_property(GLOBAL APPEND PROPERTY QSCRIVO_TSAN_FILES "$<TARGET_FILE_NAME:${target}>")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    qscrivo_tsan_targets(${subdir})
  endforeach()
endfunction()

function(qscrivo_tsan_programs dir)
  qscrivo_tsan_targets(${dir})
  get_property(files GLOBAL PROPERTY QSCRIVO_TSAN_FILES)
  list(JOIN files "\n" content)
  file(GENERATE OUTPUT ${QSCRIVO_TSAN_MODULES} CONTENT "${content}\n")
endfunction()
