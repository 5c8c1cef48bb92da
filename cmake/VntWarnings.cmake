# Warning flags for our own targets (third-party headers come in as system includes).
function(vnt_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Wformat-security)
  if(VNT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VNT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false maybe-uninitialized warnings inside libstdc++ (std::regex,
    # std::function) once sanitizer instrumentation is inlined.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
