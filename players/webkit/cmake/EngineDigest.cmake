# Writes the source of the engine library's expected digest (SHA-512 of the
# file, 64 bytes, as the system side computes it):
#   cmake -DLIBRARY=<file> -DOUTPUT=<source> -P EngineDigest.cmake
file(SHA512 "${LIBRARY}" _hex)
set(_bytes "")
foreach(_i RANGE 0 126 2)
  string(SUBSTRING "${_hex}" ${_i} 2 _b)
  string(APPEND _bytes "0x${_b}, ")
endforeach()
set(_text "// Generated at build time from the engine library's file.\n#include \"webkit/Engine.h\"\n\nnamespace Aurel::WebKit::Engine {\nconst uint8_t kExpectedDigest[64] = {${_bytes}};\n}  // namespace Aurel::WebKit::Engine\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_text}")
