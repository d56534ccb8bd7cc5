# The icon's PNG sizes for the hicolor theme, rendered from packaging/kelvas5.svg, and the
# window's icon (its 64x64 rendering as RGBA bytes) made a source of the desktop host.
set(K5_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/../packaging/kelvas5.svg)
set(K5_ICON_SIZES 16 24 32 48 64 128 256)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(MAGICK_CONVERT convert REQUIRED)

# add_icon_pngs(TARGET): TARGET makes ${CMAKE_BINARY_DIR}/icons/hicolor/NxN/apps/kelvas5.png.
function(add_icon_pngs target)
    set(pngs "")
    foreach(size IN LISTS K5_ICON_SIZES)
        set(png ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/kelvas5.png)
        add_custom_command(OUTPUT ${png}
                           COMMAND ${CMAKE_COMMAND} -E make_directory
                                   ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
                           COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${K5_ICON_SVG}
                           DEPENDS ${K5_ICON_SVG}
                           COMMENT "Rendering the ${size}x${size} icon")
        list(APPEND pngs ${png})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${pngs})
endfunction()

# add_window_icon_source(VAR): the generated source defining WindowIconRgba (64x64 RGBA).
function(add_window_icon_source var)
    set(png ${CMAKE_BINARY_DIR}/generated/window_icon.png)
    set(raw ${CMAKE_BINARY_DIR}/generated/window_icon.rgba)
    set(out ${CMAKE_BINARY_DIR}/generated/window_icon_pixels.cpp)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_rgba.cmake)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
                       COMMAND ${RSVG_CONVERT} -w 64 -h 64 -o ${png} ${K5_ICON_SVG}
                       COMMAND ${MAGICK_CONVERT} ${png} -depth 8 RGBA:${raw}
                       COMMAND ${CMAKE_COMMAND} -DIN=${raw} -DOUT=${out} -P ${script}
                       DEPENDS ${K5_ICON_SVG} ${script}
                       COMMENT "Making the window's icon a source")
    set(${var} ${out} PARENT_SCOPE)
endfunction()
