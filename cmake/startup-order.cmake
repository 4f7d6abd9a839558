# Start-up locality for the Release link. The functions that every start of
# the program runs (cmake/startup-functions.txt, written by
# scripts/startup-order.sh) are placed side by side ahead of the rest of the
# code, so that starting maps a few pages of code rather than pages spread
# over the whole program. Every function gets its own section for that
# (-ffunction-sections); the linker script below only adds an output section
# in front of .text, the rest of the default layout stays.

set(_vantle_startup_list ${CMAKE_CURRENT_LIST_DIR}/startup-functions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_vantle_startup_list})

function(vantle_startup_order target)
  file(STRINGS ${_vantle_startup_list} names REGEX "^[A-Za-z_]")
  set(script "SECTIONS\n{\n  .text.vantle_start :\n  {\n")
  foreach(name IN LISTS names)
    # Complete-object constructors and destructors are aliases of the
    # base-object ones, whose section carries the base name.
    string(REGEX REPLACE "C1E" "C2E" base "${name}")
    string(REGEX REPLACE "D[01]E" "D2E" base "${base}")
    set(variants ${name})
    if(NOT base STREQUAL name)
      list(APPEND variants ${base})
    endif()
    foreach(v IN LISTS variants)
      string(APPEND script "    *(.text.${v} .text.hot.${v} .text.startup.${v})\n")
    endforeach()
  endforeach()
  string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
  set(ld ${CMAKE_BINARY_DIR}/startup-order.ld)
  # Written only when it changes, so an unchanged list relinks nothing.
  file(CONFIGURE OUTPUT ${ld} CONTENT "${script}" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:-T,${ld}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ld})
endfunction()
