# Run with cmake -P after the site's files are in place: writes SITE/sw.js from TEMPLATE, its
# cache named by a hash of FILES (paths under SITE, comma-separated), then a .gz beside every file
# for a server that sends them precompressed.
#   cmake -DSITE=dir -DTEMPLATE=sw.js.in -DFILES=a,b -DGZIP=gzip -P site_offline.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(digest "")
set(quoted "")
foreach(name IN LISTS FILES)
    file(SHA256 ${SITE}/${name} one)
    string(APPEND digest "${one} ${name}\n")
    list(APPEND quoted "'${name}'")
endforeach()
string(SHA256 SITE_HASH "${digest}")
string(SUBSTRING ${SITE_HASH} 0 16 SITE_HASH)
list(JOIN quoted ", " SITE_FILES)
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
foreach(name IN LISTS FILES ITEMS sw.js)
    execute_process(COMMAND ${GZIP} -9 -n -k -f ${SITE}/${name} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${name} failed")
    endif()
endforeach()
