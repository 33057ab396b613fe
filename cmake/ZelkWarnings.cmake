# The warning set of every target of ours (libraries, programs and tests). It is set per target,
# not globally, so that it never reaches code we do not own.
function(zelk_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
  if(ZELK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
