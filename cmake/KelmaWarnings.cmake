# The project's warnings. They are errors only where KELMA_WARNINGS_AS_ERRORS asks for it (every
# preset of this repository does, and so does CI); a consumer's build, with another compiler
# release, is not broken by a warning that release adds.
option(KELMA_WARNINGS_AS_ERRORS "Treat compiler warnings in kelma's own targets as errors" OFF)

# GCC 12 reports -Wrestrict falsely on libstdc++'s own inlined std::string code (operator+ on a
# temporary, insert, replace) at -O2 and above, wherever a program builds a string from pieces;
# the warning is off for that release alone.
set(kelma_gcc12_cxx
  "$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>")

function(kelma_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align
    -Wformat=2 $<${kelma_gcc12_cxx}:-Wno-restrict> $<$<BOOL:${KELMA_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
