# The project's warnings. They are errors only where KELMA_WARNINGS_AS_ERRORS asks for it (every
# preset of this repository does, and so does CI); a consumer's build, with another compiler
# release, is not broken by a warning that release adds.
option(KELMA_WARNINGS_AS_ERRORS "Treat compiler warnings in kelma's own targets as errors" OFF)

function(kelma_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align
    -Wformat=2 $<$<BOOL:${KELMA_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
