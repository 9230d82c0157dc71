if(KELMA_SANITIZE STREQUAL "address")
  # float-cast-overflow is named: GCC's "undefined" leaves it out.
  add_compile_options(-fsanitize=address,undefined,signed-integer-overflow,float-cast-overflow
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,signed-integer-overflow,float-cast-overflow)
elseif(KELMA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KELMA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KELMA_SANITIZE must be address, thread or empty")
endif()
