# Turns the ROM font's dot rows (a text file, IN) into a C++ source defining RomFont8x8 (OUT):
#   cmake -DIN=rom_font_8x8.txt -DOUT=rom_font.cpp -P rom_font.cmake
# Lines starting with # are comments; every other line is one dot row of eight X or . signs.
# A malformed row, or other than 256 glyphs of eight rows, stops the build.
set(nibbles
    "...." "...X" "..X." "..XX" ".X.." ".X.X" ".XX." ".XXX"
    "X..." "X..X" "X.X." "X.XX" "XX.." "XX.X" "XXX." "XXXX")
set(hex 0 1 2 3 4 5 6 7 8 9 A B C D E F)
foreach(i RANGE 15)
    list(GET nibbles ${i} dots)
    list(GET hex ${i} digit)
    set("nibble_${dots}" ${digit})
endforeach()

# Read whole and split at line ends; brackets and semicolons (in the comments) would otherwise
# join or split CMake's list items.
get_filename_component(name ${IN} NAME)
file(READ ${IN} text)
string(REGEX REPLACE "[][;]" "_" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(bytes "")
set(count 0)
set(line_number 0)
foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^[X.][X.][X.][X.][X.][X.][X.][X.]$")
        message(FATAL_ERROR "${IN}:${line_number}: a dot row is eight X or . signs: '${line}'")
    endif()
    string(SUBSTRING "${line}" 0 4 high)
    string(SUBSTRING "${line}" 4 4 low)
    if(count EQUAL 0)
        string(APPEND bytes "   ")
    elseif(count GREATER 0)
        math(EXPR in_row "${count} % 8")
        if(in_row EQUAL 0)
            string(APPEND bytes "\n   ")
        endif()
    endif()
    string(APPEND bytes " 0x${nibble_${high}}${nibble_${low}},")
    math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 2048)
    message(FATAL_ERROR "${IN}: ${count} dot rows; 256 glyphs need 2048")
endif()

file(WRITE ${OUT}.new
"// Generated from ${name} by rom_font.cmake: edit that file, not this one.
#include \"machine/rom_font.h\"

const uint8_t RomFont8x8[256 * 8] = {
${bytes}
};
")
# Rewritten only when it changes, so a rebuild does not recompile it for nothing.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
