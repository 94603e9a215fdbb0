# The third-party packages, one interface target each, dependencias::<name>.
# A layer names the ones its own code includes (brinvel_capa ... PAQUETES);
# headers outside /usr/include reach only the layers that name them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)  # TLS of the relay link (Asio/Beast)
find_package(SQLite3 REQUIRED)    # the directory server's store

# dependencias::<nombre> from what the given targets or libraries provide.
function(brinvel_paquete nombre)
  add_library(dependencias_${nombre} INTERFACE)
  target_link_libraries(dependencias_${nombre} INTERFACE ${ARGN})
  add_library(dependencias::${nombre} ALIAS dependencias_${nombre})
endfunction()

# dependencias::<nombre> from pkg-config modules.
function(brinvel_paquete_pc nombre)
  pkg_check_modules(PQ_${nombre} REQUIRED IMPORTED_TARGET ${ARGN})
  brinvel_paquete(${nombre} PkgConfig::PQ_${nombre})
endfunction()

# Threads for every layer (std::thread, std::jthread).
brinvel_paquete(hilos Threads::Threads)
brinvel_paquete(boost Boost::headers)
target_compile_definitions(dependencias_boost INTERFACE BOOST_ASIO_NO_DEPRECATED)
brinvel_paquete(json nlohmann_json::nlohmann_json)
brinvel_paquete(openssl OpenSSL::SSL OpenSSL::Crypto)
brinvel_paquete(sqlite SQLite::SQLite3)

brinvel_paquete_pc(ngtcp2 libngtcp2 libngtcp2_crypto_gnutls)
brinvel_paquete_pc(gnutls gnutls)
brinvel_paquete_pc(sodium libsodium)
brinvel_paquete_pc(curl libcurl)
brinvel_paquete_pc(gmp gmp)
brinvel_paquete_pc(freetype freetype2)
brinvel_paquete_pc(stb stb)
brinvel_paquete_pc(glfw glfw3)
brinvel_paquete_pc(gl gl)
brinvel_paquete_pc(jpeg libjpeg)
brinvel_paquete_pc(tiff libtiff-4)
brinvel_paquete_pc(portaudio portaudio-2.0)
brinvel_paquete_pc(alsa alsa)
brinvel_paquete_pc(jack jack)
brinvel_paquete_pc(spandsp spandsp)
brinvel_paquete_pc(glib glib-2.0)
brinvel_paquete_pc(gtk gtk+-3.0)
brinvel_paquete_pc(x11 x11)
brinvel_paquete_pc(xext xext)
brinvel_paquete_pc(xrandr xrandr)
brinvel_paquete_pc(xtst xtst)
brinvel_paquete_pc(xfixes xfixes)
brinvel_paquete_pc(xdamage xdamage)

# Dear ImGui is a static library with its FreeType font builder and the
# window backends; it opens GL's loader itself (dlopen).
brinvel_paquete_pc(imgui imgui)
target_include_directories(dependencias_imgui INTERFACE /usr/include/imgui/backends)
target_compile_definitions(dependencias_imgui INTERFACE IMGUI_ENABLE_FREETYPE)
target_link_libraries(dependencias_imgui INTERFACE dependencias::freetype ${CMAKE_DL_LIBS})

# Router port mapping: UPnP IGD (miniupnpc) and NAT-PMP (libnatpmp has no pkg-config file).
brinvel_paquete_pc(miniupnpc miniupnpc)
find_library(LIB_NATPMP natpmp REQUIRED)
brinvel_paquete(natpmp ${LIB_NATPMP})

# Every package the program's layers may use, for tests and benchmarks that
# declare nothing (GTK is the file dialog helper's alone).
get_property(BRINVEL_PAQUETES DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER BRINVEL_PAQUETES INCLUDE REGEX "^dependencias_")
list(REMOVE_ITEM BRINVEL_PAQUETES dependencias_gtk)
brinvel_paquete(todas ${BRINVEL_PAQUETES})
