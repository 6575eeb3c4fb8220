# The Windows cross build: the core libraries, the window (lumora.exe), lumora-upload.exe, and the
# engine's and the window's tests. Included by the top-level CMakeLists.txt with
# LUMORA_WINDOWS_CROSS=ON.
enable_language(RC)
include(cmake/windows/WindowsDeps.cmake)

set(LUMORA_SOURCE_ROOT "${CMAKE_SOURCE_DIR}")
add_subdirectory(src/core)
add_subdirectory(src/app)
add_subdirectory(src/cli)

# lumora_windows_resources(TARGET DESCRIPTION): the program's icon and version information.
function(lumora_windows_resources target description)
    set(rc_name "${target}")
    set(rc_description "${description}")
    set(rc_icon "${PROJECT_SOURCE_DIR}/assets/app-icon.ico")
    set(rc_file "${CMAKE_BINARY_DIR}/resources/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in" "${rc_file}" @ONLY)
    target_sources(${target} PRIVATE "${rc_file}")
endfunction()

# The window is a GUI program: Windows opens no console beside it. MinGW's start-up code calls
# main() for GUI programs too, so Qt's WinMain (which expects main(int, char**) renamed) stays out.
set_target_properties(lumora PROPERTIES WIN32_EXECUTABLE ON qt_no_entrypoint ON)
lumora_windows_resources(lumora "Lumora Photographer Upload")
lumora_windows_resources(lumora-upload "Lumora Photographer Upload (command line)")

# libvips-42.dll and the CA bundle travel beside the programs.
file(COPY "${LUMORA_VIPS_DLL}" DESTINATION "${CMAKE_BINARY_DIR}")
set(LUMORA_SYSTEM_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH "PEM bundle shipped as cacert.pem")
if(EXISTS "${LUMORA_SYSTEM_CA_BUNDLE}")
    configure_file("${LUMORA_SYSTEM_CA_BUNDLE}" "${CMAKE_BINARY_DIR}/cacert.pem" COPYONLY)
endif()

if(LUMORA_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()
