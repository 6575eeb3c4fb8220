# The Windows cross build: the core libraries, lumora-upload.exe and the engine's unit and
# integration tests. Included by the top-level CMakeLists.txt with LUMORA_WINDOWS_CROSS=ON.
include(cmake/windows/WindowsDeps.cmake)

set(LUMORA_SOURCE_ROOT "${CMAKE_SOURCE_DIR}")
add_subdirectory(src/core)
add_subdirectory(src/cli)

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
