# Linux layout and the Debian package (included from Packaging.cmake).
include(GNUInstallDirs)

set(program_dir "lib/lumora")
install(TARGETS lumora lumora-upload RUNTIME DESTINATION "${program_dir}")
install(DIRECTORY "${lumora_assets_dir}/" DESTINATION "${program_dir}/assets"
        FILES_MATCHING PATTERN "*.png")
lumora_install_ca_bundle("${program_dir}")

# Relative links, so the tree can move with its prefix.
file(RELATIVE_PATH bin_to_program "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${program_dir}")
install(CODE "
    set(bin_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin_dir}\")
    foreach(program lumora lumora-upload)
        file(CREATE_LINK \"${bin_to_program}/\${program}\" \"\${bin_dir}/\${program}\" SYMBOLIC)
    endforeach()")

# The desktop menu entry and its icon in the hicolor theme.
install(FILES "${lumora_packaging_dir}/linux/lumora.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size_and_file IN ITEMS "32;app-icon-32.png" "64;app-icon-64.png" "256;app-icon.png")
    list(GET size_and_file 0 size)
    list(GET size_and_file 1 file)
    install(FILES "${lumora_assets_dir}/${file}"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME lumora.png)
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumora <support@lumora.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The photographer of an event uploads the event's photos from a folder or a Google Drive\n"
    "folder, fitted under the event's size limit. lumora is the desktop program, lumora-upload\n"
    "its command-line twin.")
# The libraries come from dpkg-shlibdeps; cacert.pem links into the ca-certificates bundle.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
