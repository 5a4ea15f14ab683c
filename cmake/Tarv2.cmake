# Shared helpers for the per-folder CMakeLists.

# tarv2_library(NAME SOURCES <files...> [DEPS <targets...>])
# A static library.
function(tarv2_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Sources of a folder: every .cpp (and .ui/.qrc) in it, minus the given names.
function(tarv2_glob out dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
  foreach(ex IN LISTS ARGN)
    list(FILTER files EXCLUDE REGEX "/${ex}$")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(tarv2_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(base ${child} NAME)
    if(base STREQUAL "fixtures" OR base STREQUAL "fuzz")
      continue()  # added by the top level, each in its own build kind
    endif()
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarv2_test(NAME SOURCES <files...> LIBS <targets...> [GUI])
# A GoogleTest executable registered with CTest; GUI tests run offscreen.
function(tarv2_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE TARV2_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TARV2_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
