# Windows layout and the zip / installer (included from Packaging.cmake).

# The window opens without a console, and the executable carries the icon for Explorer.
set_target_properties(lumora PROPERTIES WIN32_EXECUTABLE ON)
set(icon_resource "${CMAKE_CURRENT_BINARY_DIR}/lumora-icon.rc")
file(CONFIGURE OUTPUT "${icon_resource}"
     CONTENT "IDI_ICON1 ICON \"${lumora_assets_dir}/app-icon.ico\"\n")
target_sources(lumora PRIVATE "${icon_resource}")

install(TARGETS lumora lumora-upload RUNTIME DESTINATION .)
install(DIRECTORY "${lumora_assets_dir}/" DESTINATION assets
        FILES_MATCHING PATTERN "*.png" PATTERN "*.ico")
lumora_install_ca_bundle(.)

# The Visual C++ runtime, then the Qt libraries and plugins that the window loads.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
include(InstallRequiredSystemLibraries)
find_program(LUMORA_WINDEPLOYQT windeployqt REQUIRED
             HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/tools/Qt6/bin")
install(CODE "
    execute_process(
        COMMAND \"${LUMORA_WINDEPLOYQT}\" $<IF:$<CONFIG:Debug>,--debug,--release>
                --no-translations --no-compiler-runtime \"\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:lumora>\"
        COMMAND_ERROR_IS_FATAL ANY)")

# A zip always; an installer with Start menu entry where NSIS is installed.
find_program(LUMORA_MAKENSIS makensis)
if(LUMORA_MAKENSIS)
    set(CPACK_GENERATOR "ZIP;NSIS")
else()
    set(CPACK_GENERATOR "ZIP")
endif()
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_MUI_ICON "${lumora_assets_dir}/app-icon.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "lumora.exe")
set(CPACK_NSIS_DISPLAY_NAME "Lumora Photographer Upload")
