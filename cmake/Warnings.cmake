# Warnings for the project's own targets.
function(optavo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
                                           -Woverloaded-virtual -Wformat=2)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports out-of-bounds copies inside libstdc++'s own vector
    # insertion code at -O2 that cannot happen; the sanitizer build checks the
    # real bounds at run time.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  if(OPTAVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
