# macOS app bundle and disk image (included from Packaging.cmake).

set(bundle_icon "${lumora_assets_dir}/app-icon.icns")
set_source_files_properties("${bundle_icon}" TARGET_DIRECTORY lumora
                            PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
target_sources(lumora PRIVATE "${bundle_icon}")
set_target_properties(lumora PROPERTIES
    MACOSX_BUNDLE ON
    MACOSX_BUNDLE_BUNDLE_NAME "Lumora Photographer Upload"
    MACOSX_BUNDLE_GUI_IDENTIFIER "example.lumora.photographer-upload"
    MACOSX_BUNDLE_ICON_FILE app-icon.icns
    MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}")

# lumora-upload lives in the bundle too, so both find the same cacert.pem and assets.
set(bundle_dir "lumora.app/Contents")
install(TARGETS lumora BUNDLE DESTINATION .)
install(TARGETS lumora-upload RUNTIME DESTINATION "${bundle_dir}/MacOS")
install(DIRECTORY "${lumora_assets_dir}/" DESTINATION "${bundle_dir}/Resources/assets"
        FILES_MATCHING PATTERN "*.png")
lumora_install_ca_bundle("${bundle_dir}/MacOS")

# macdeployqt copies Qt and every other non-system library into the bundle and rewrites the
# load paths of both programs.
find_program(LUMORA_MACDEPLOYQT macdeployqt REQUIRED
             HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/tools/Qt6/bin")
install(CODE "
    set(bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lumora.app\")
    execute_process(
        COMMAND \"${LUMORA_MACDEPLOYQT}\" \"\${bundle}\"
                \"-executable=\${bundle}/Contents/MacOS/lumora-upload\" -always-overwrite
        COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_GENERATOR "DragNDrop")
set(CPACK_DMG_VOLUME_NAME "Lumora Photographer Upload")
