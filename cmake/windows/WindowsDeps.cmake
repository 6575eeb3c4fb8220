# The libraries of the Windows cross build, from the folder that scripts/windows-deps.sh
# prints (LUMORA_WINDOWS_DEPS). Targets keep the names that the Linux build gets from
# pkg-config and find_package, so the rest of the build is the same on both.
if(NOT LUMORA_WINDOWS_DEPS OR NOT EXISTS "${LUMORA_WINDOWS_DEPS}/.complete")
    message(FATAL_ERROR "LUMORA_WINDOWS_DEPS must name the folder printed by scripts/windows-deps.sh")
endif()
set(deps "${LUMORA_WINDOWS_DEPS}")

# Windows' wide-character API everywhere, without the min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
# MinGW's GCC 12 warns of overlapping copies inside std::string's operator+ where there are
# none (a known false positive of that release's -Wrestrict).
add_compile_options(-Wno-restrict)
# The programs carry the compiler's runtime (libstdc++, winpthread) inside: only libvips-42.dll
# travels beside them.
add_link_options(-static)

find_package(CURL REQUIRED CONFIG PATHS "${deps}" NO_DEFAULT_PATH)
if(NOT TARGET CURL::libcurl)
    message(FATAL_ERROR "libcurl's CMake package in ${deps} has no CURL::libcurl")
endif()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include")

set(vips "${deps}/vips")
add_library(PkgConfig::VIPS INTERFACE IMPORTED)
set_target_properties(PkgConfig::VIPS PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES
        "${vips}/include;${vips}/include/glib-2.0;${vips}/lib/glib-2.0/include"
    INTERFACE_LINK_LIBRARIES "${vips}/lib/libvips-cpp.a;${vips}/lib/libvips.lib")
set(LUMORA_VIPS_DLL "${vips}/bin/libvips-42.dll")

add_library(PkgConfig::JPEG INTERFACE IMPORTED)
set_target_properties(PkgConfig::JPEG PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
    INTERFACE_LINK_LIBRARIES "${deps}/lib/libjpeg.a")

add_library(PkgConfig::WEBP INTERFACE IMPORTED)
set_target_properties(PkgConfig::WEBP PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
    INTERFACE_LINK_LIBRARIES "${deps}/lib/libwebp.a")

# The libvips of this build reads AVIF but not HEVC: no libheif, and HEIC photos fail with a
# message that says so (core/photo/heif_decode.cpp).
add_library(PkgConfig::HEIF INTERFACE IMPORTED)
set_target_properties(PkgConfig::HEIF PROPERTIES INTERFACE_COMPILE_DEFINITIONS LUMORA_NO_LIBHEIF)

# SQLite for the upload ledger, built from Debian's source as one file.
add_library(SQLite::SQLite3 INTERFACE IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
    INTERFACE_LINK_LIBRARIES "${deps}/lib/libsqlite3.a")

add_library(PkgConfig::LCMS2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::LCMS2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
    INTERFACE_LINK_LIBRARIES "${deps}/lib/liblcms2.a")

set(GTest_DIR "${deps}/lib/cmake/GTest")

# Qt for the window, built static from Debian's source. Found the way Qt's own toolchain file
# finds it: its prefix is one more root of the cross build's find rules (a Qt6_DIR alone would be
# re-rooted under the other roots). Its tools (moc, rcc, uic) are the host's, of the same version.
set(qt "${deps}/qt")
list(PREPEND CMAKE_FIND_ROOT_PATH "${qt}")
list(PREPEND CMAKE_PREFIX_PATH "${qt}/lib/cmake")
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
if(LUMORA_BUILD_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Test)
endif()
