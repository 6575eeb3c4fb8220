# With vcpkg, pkg-config is vcpkg's own pkgconf (a host dependency in vcpkg.json): Windows has
# none, and a system one would not see vcpkg's libraries.
if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_HOST_TRIPLET AND NOT PKG_CONFIG_EXECUTABLE)
    find_program(PKG_CONFIG_EXECUTABLE pkgconf NO_DEFAULT_PATH
                 PATHS "${VCPKG_INSTALLED_DIR}/${VCPKG_HOST_TRIPLET}/tools/pkgconf")
endif()
