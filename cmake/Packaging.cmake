# Install rules and packages for the two programs, lumora and lumora-upload.
#
# A packaged build looks for assets/ and cacert.pem beside its own executable, so every layout
# below keeps the programs, assets/ and cacert.pem in one program folder:
#   Linux    <prefix>/lib/lumora/ with links <prefix>/bin/lumora and <prefix>/bin/lumora-upload
#            (the programs resolve their real path through the link), a desktop entry and the
#            icon in the hicolor theme. Everything stays under the prefix, so the same rules
#            serve the Debian package (prefix /usr) and a local install (--prefix ~/.local).
#   Windows  the install folder itself, with the Qt and library DLLs beside the programs.
#   macOS    lumora.app: both programs and cacert.pem in Contents/MacOS, assets/ and the icon
#            in Contents/Resources.

if(APPLE)
    set(ca_bundle_default "/etc/ssl/cert.pem")
else()
    set(ca_bundle_default "${LUMORA_SYSTEM_CA_BUNDLE}")
endif()
set(LUMORA_PACKAGE_CA_BUNDLE "${ca_bundle_default}" CACHE FILEPATH
    "PEM bundle installed as cacert.pem (a copy; on Linux see LUMORA_LINK_SYSTEM_CA_BUNDLE)")
if(UNIX AND NOT APPLE)
    set(link_ca_default ON)
else()
    set(link_ca_default OFF)
endif()
option(LUMORA_LINK_SYSTEM_CA_BUNDLE
       "Install cacert.pem as a link to LUMORA_SYSTEM_CA_BUNDLE, which the system keeps current"
       ${link_ca_default})

# Installing only the two programs must not build the local service, the tests or benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(NOT LUMORA_PACKAGED)
    # A development build looks for its files in the source tree, so an installed copy would
    # not find them.
    install(CODE [[message(FATAL_ERROR
        "Only a packaged build can be installed: configure with -DLUMORA_PACKAGED=ON")]])
    return()
endif()

set(lumora_assets_dir "${PROJECT_SOURCE_DIR}/assets")
set(lumora_packaging_dir "${PROJECT_SOURCE_DIR}/packaging")

# Installs cacert.pem into the program folder: a link to the system bundle or a copy of a file.
function(lumora_install_ca_bundle destination)
    if(LUMORA_LINK_SYSTEM_CA_BUNDLE)
        install(CODE "
            set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
            file(MAKE_DIRECTORY \"\${folder}\")
            file(CREATE_LINK \"${LUMORA_SYSTEM_CA_BUNDLE}\" \"\${folder}/cacert.pem\" SYMBOLIC)")
    elseif(EXISTS "${LUMORA_PACKAGE_CA_BUNDLE}")
        install(FILES "${LUMORA_PACKAGE_CA_BUNDLE}" DESTINATION "${destination}"
                RENAME cacert.pem)
    else()
        message(WARNING "No CA bundle at \"${LUMORA_PACKAGE_CA_BUNDLE}\": the package ships no "
                        "cacert.pem (set LUMORA_PACKAGE_CA_BUNDLE to a PEM file).")
    endif()
endfunction()

if(APPLE)
    include("${CMAKE_CURRENT_LIST_DIR}/PackagingMacOS.cmake")
elseif(WIN32)
    include("${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake")
else()
    include("${CMAKE_CURRENT_LIST_DIR}/PackagingLinux.cmake")
endif()

set(CPACK_PACKAGE_NAME "lumora")
set(CPACK_PACKAGE_VENDOR "Lumora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sends an event's photos to the Lumora photo service")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Lumora Photographer Upload")
set(CPACK_PACKAGE_EXECUTABLES "lumora" "Lumora Photographer Upload")
set(CPACK_STRIP_FILES ON)
include(CPack)
