# One static library per subsystem folder. Sources are globbed so that a new
# device file needs no build edit; main.cpp files are executables, not library code.
function(psxv_folder_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.c ${dir}/*.S)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _srcs)
    # An empty folder still gives a linkable target.
    set(_srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC psxv_common ${ARGN})
  # A library's faces stand in its include folder: what links it sees them,
  # what it links does not.
  if(EXISTS ${dir}/include)
    target_include_directories(${name} PUBLIC ${dir}/include)
    # For the builds that compile runtime sources outside these targets.
    set_property(GLOBAL APPEND PROPERTY PSXV_FACE_DIRS ${dir}/include)
  endif()
endfunction()
