# The Release program runs on glibc 2.28 and later, though it is built
# against a newer one: src/glibc_compat.c answers every symbol that a newer
# glibc versioned anew, and a check after the link refuses the program when
# it still needs anything above the floor (as auditwheel does for a
# manylinux policy).

set(VANTLE_GLIBC_FLOOR 2.28)

# Bound to their oldest versions through __wrap_NAME (see glibc_compat.c).
set(_vantle_glibc_wrapped
  __libc_start_main
  pthread_create pthread_detach pthread_join pthread_once
  pthread_key_create __pthread_key_create pthread_key_delete
  pthread_getspecific pthread_setspecific
  pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_rwlock_unlock
  dlopen dlsym)

function(vantle_glibc_compat target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/glibc_compat.c)
  foreach(name IN LISTS _vantle_glibc_wrapped)
    target_link_options(${target} PRIVATE LINKER:--wrap=${name})
  endforeach()
  # Before 2.34 the thread and loader functions live in these two; on a newer
  # glibc they are small stubs.
  target_link_libraries(${target} PRIVATE
    -Wl,--no-as-needed -l:libpthread.so.0 -l:libdl.so.2 -Wl,--as-needed)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env OBJDUMP=${CMAKE_OBJDUMP}
      sh ${CMAKE_SOURCE_DIR}/scripts/check-glibc.sh $<TARGET_FILE:${target}> ${VANTLE_GLIBC_FLOOR}
    VERBATIM)
endfunction()
