# Writes IN (64x64 RGBA bytes) into OUT as the array WindowIconRgba.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
if(NOT digits EQUAL 32768)
    message(FATAL_ERROR "${IN}: ${digits} hex digits, not 64x64 RGBA")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from packaging/kelvas5.svg at build time.\n"
                  "#include <cstdint>\nextern const uint8_t WindowIconRgba[64 * 64 * 4] = {${bytes}};\n")
