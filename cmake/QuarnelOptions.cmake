# Warnings and sanitizers for the project's own targets.

if(QUARNEL_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${QUARNEL_SANITIZE}")
  string(REPLACE ";" "," _sanitize_flag "${_sanitizers}")
  add_compile_options(-fsanitize=${_sanitize_flag} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sanitize_flag})
  if("thread" IN_LIST _sanitizers)
    add_compile_definitions(QUARNEL_TSAN=1)
  endif()
endif()

# Applied per target so that third-party code compiled into tests is not held
# to our warning level.
function(quarnel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12's flow-based checks misfire on inlined standard containers in
  # optimised builds; they stay warnings there, and the sanitizer build
  # (unoptimised) keeps them as errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds -Wno-error=free-nonheap-object -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=restrict -Wno-error=maybe-uninitialized>)
  endif()
endfunction()
