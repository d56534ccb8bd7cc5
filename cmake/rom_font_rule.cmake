# add_rom_font_source(VAR): the rule that generates the ROM font's source from its dot rows, and
# the generated file's path in VAR, for a target's sources (the desktop and the browser builds).
function(add_rom_font_source var)
    set(data ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/machine/data/rom_font_8x8.txt)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/rom_font.cmake)
    set(out ${CMAKE_BINARY_DIR}/generated/machine/rom_font.cpp)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -DIN=${data} -DOUT=${out} -P ${script}
                       DEPENDS ${data} ${script}
                       COMMENT "Generating the ROM font's source from its dot rows")
    set(${var} ${out} PARENT_SCOPE)
endfunction()
