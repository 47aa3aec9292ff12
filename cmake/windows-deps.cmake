# The libraries of the Windows build under the names the Linux build's find_package and pkg-config
# give them, so that the units link the same targets on both systems. OpenSSL and libxlsxwriter
# come cross-built from VETRA_MINGW_PREFIX (scripts/install-windows-deps.sh prints it); zlib from
# Debian's MinGW package; Boost and nlohmann/json are header-only here and are taken from the Linux
# include folder through a folder of links, so that no other Linux header can shadow MinGW's.
set(VETRA_MINGW_PREFIX "$ENV{VETRA_MINGW_PREFIX}" CACHE PATH "Cross-built OpenSSL and libxlsxwriter")
if(NOT EXISTS "${VETRA_MINGW_PREFIX}/lib/libcrypto.a")
  message(FATAL_ERROR "VETRA_MINGW_PREFIX (${VETRA_MINGW_PREFIX}) holds no cross-built OpenSSL: "
                      "run scripts/install-windows-deps.sh and pass the folder it prints")
endif()

set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(dir boost nlohmann)
  if(NOT EXISTS "${host_headers}/${dir}")
    file(CREATE_LINK "/usr/include/${dir}" "${host_headers}/${dir}" SYMBOLIC)
  endif()
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${host_headers}")
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${host_headers}")

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${VETRA_MINGW_PREFIX}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VETRA_MINGW_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;user32;advapi32;bcrypt")
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION "${VETRA_MINGW_PREFIX}/lib/libssl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VETRA_MINGW_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

find_library(VETRA_MINGW_ZLIB NAMES libz.a z REQUIRED)
add_library(PkgConfig::xlsxwriter STATIC IMPORTED)
set_target_properties(PkgConfig::xlsxwriter PROPERTIES
  IMPORTED_LOCATION "${VETRA_MINGW_PREFIX}/lib/libxlsxwriter.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VETRA_MINGW_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "${VETRA_MINGW_ZLIB}")

# One executable that imports only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
# GCC checks printf formats against Microsoft's printf here (no %zu), but libstdc++ makes the
# program use MinGW's C99 one. The Linux builds check the formats.
add_compile_options(-Wno-format)
