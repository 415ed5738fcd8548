# The editor's fonts and image sets, made at build time into ${HALMIRA_RESOURCE_DIR}/Gfx from the
# sources beside this file (no picture is checked in). Included from the top-level file, so that the
# resource embedder's command sees these outputs. Sets:
#   HALMIRA_FONT_<name>  / HALMIRA_IMAGESET_<name>   the generated files
#   halmira_assets                                   target building them and the contact sheets
set(HALMIRA_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of Debian's DejaVu faces")
set(HALMIRA_GFX_DIR ${HALMIRA_RESOURCE_DIR}/Gfx)
file(MAKE_DIRECTORY ${HALMIRA_GFX_DIR}/Fonts ${HALMIRA_GFX_DIR}/Imagesets ${HALMIRA_GFX_DIR}/Sheets)

# Every character of the product's definition texts gets a glyph: the shared definitions and the
# joined editor definition (HALMIRA_UI_DEFINITION, made in the top-level file).
set(_halmira_font_chars ${CMAKE_SOURCE_DIR}/Product/SharedData.xml ${HALMIRA_UI_DEFINITION})
set(_halmira_chars_args)
foreach(f IN LISTS _halmira_font_chars)
    list(APPEND _halmira_chars_args --chars ${f})
endforeach()

set(HALMIRA_ASSET_FILES)
set(_halmira_sheets)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/Fonts/fonts.txt _halmira_fonts REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Fonts/fonts.txt)
foreach(line IN LISTS _halmira_fonts)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 face)
    list(GET fields 2 height)
    list(GET fields 3 ascent)
    list(GET fields 4 descent)
    list(GET fields 5 extra)
    set(out ${HALMIRA_GFX_DIR}/Fonts/${name}.fnt)
    add_custom_command(OUTPUT ${out}
                       COMMAND halmira-tool font build ${HALMIRA_DEJAVU_DIR}/${face} --name ${name} --height ${height}
                               --ascent ${ascent} --descent ${descent} --extra ${extra} ${_halmira_chars_args} ${out}
                       DEPENDS halmira-tool ${CMAKE_CURRENT_LIST_DIR}/Fonts/fonts.txt ${_halmira_font_chars}
                       COMMENT "Rendering the font ${name}"
                       VERBATIM)
    set(HALMIRA_FONT_${name} ${out})
    list(APPEND HALMIRA_ASSET_FILES ${out})
endforeach()

file(GLOB _halmira_set_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Imagesets/*.isd)
foreach(desc IN LISTS _halmira_set_sources)
    get_filename_component(name ${desc} NAME_WE)
    set(out ${HALMIRA_GFX_DIR}/Imagesets/${name}.is)
    add_custom_command(OUTPUT ${out}
                       COMMAND halmira-tool imageset build ${desc} ${out}
                       DEPENDS halmira-tool ${desc}
                       COMMENT "Drawing the image set ${name}"
                       VERBATIM)
    set(HALMIRA_IMAGESET_${name} ${out})
    list(APPEND HALMIRA_ASSET_FILES ${out})
    # Contact sheets for review, at scales 1 and 2.
    foreach(scale 1 2)
        set(sheet ${HALMIRA_GFX_DIR}/Sheets/${name}@${scale}.png)
        add_custom_command(OUTPUT ${sheet}
                           COMMAND halmira-tool imageset show ${out} --scale ${scale} --png ${sheet} > ${sheet}.ranges
                           DEPENDS halmira-tool ${out}
                           VERBATIM)
        list(APPEND _halmira_sheets ${sheet})
    endforeach()
endforeach()
# Every reference of the definitions to a font, set, range, image or glyph must resolve: at run
# time a missing one only falls back without a word.
add_custom_command(OUTPUT ${HALMIRA_GFX_DIR}/assets-check.stamp
                   COMMAND halmira-tool assets check --gfx ${HALMIRA_GFX_DIR} ${_halmira_font_chars}
                   COMMAND ${CMAKE_COMMAND} -E touch ${HALMIRA_GFX_DIR}/assets-check.stamp
                   DEPENDS halmira-tool ${HALMIRA_ASSET_FILES} ${_halmira_font_chars}
                   COMMENT "Checking the definitions' fonts, image sets and glyphs"
                   VERBATIM)
add_custom_target(halmira_assets ALL DEPENDS ${HALMIRA_ASSET_FILES} ${_halmira_sheets}
                                             ${HALMIRA_GFX_DIR}/assets-check.stamp)
