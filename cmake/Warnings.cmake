# Warnings for the project's own targets.
function(optavo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
                                           -Woverloaded-virtual -Wformat=2)
  if(OPTAVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
