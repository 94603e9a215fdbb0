# Every library the program links, as one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)  # TLS of the relay link (Asio/Beast)

pkg_check_modules(PC REQUIRED IMPORTED_TARGET
  libngtcp2 libngtcp2_crypto_gnutls gnutls libsodium libcurl gmp
  imgui glfw3 gl freetype2 libjpeg libtiff-4 portaudio-2.0 alsa jack stb glib-2.0
  x11 xext xrandr xtst xfixes xdamage)

add_library(dependencias_todas INTERFACE)
target_include_directories(dependencias_todas INTERFACE /usr/include/imgui/backends /usr/include/stb)
target_compile_definitions(dependencias_todas INTERFACE
  BOOST_ASIO_NO_DEPRECATED IMGUI_ENABLE_FREETYPE)
target_link_libraries(dependencias_todas INTERFACE
  PkgConfig::PC OpenSSL::SSL OpenSSL::Crypto Boost::headers nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS})
add_library(dependencias::todas ALIAS dependencias_todas)

# Router port mapping: UPnP IGD (miniupnpc) and NAT-PMP (libnatpmp has no pkg-config file).
pkg_check_modules(MAPEO REQUIRED IMPORTED_TARGET miniupnpc)
find_library(LIB_NATPMP natpmp REQUIRED)
target_link_libraries(dependencias_todas INTERFACE PkgConfig::MAPEO ${LIB_NATPMP})
