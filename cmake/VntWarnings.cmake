# Warning flags for our own targets (third-party headers come in as system includes).
function(vnt_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Wformat-security)
  if(VNT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
