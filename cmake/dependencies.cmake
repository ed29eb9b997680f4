# Outside libraries, all from Debian packages (scripts/install.sh).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
find_path(MBEDTLS_INCLUDE_DIR mbedtls/cipher.h REQUIRED)
add_library(mbedcrypto_external INTERFACE)
target_link_libraries(mbedcrypto_external INTERFACE ${MBEDCRYPTO_LIBRARY})
target_include_directories(mbedcrypto_external INTERFACE ${MBEDTLS_INCLUDE_DIR})

find_path(STB_INCLUDE_DIR stb/stb_sprintf.h REQUIRED)
add_library(stb_external INTERFACE)
target_include_directories(stb_external INTERFACE ${STB_INCLUDE_DIR})

if(TOLVIKAR_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
