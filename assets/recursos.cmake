# Pictures are drawn at build time by the project's own tool; fonts come
# from Debian packages (see scripts/preparar.sh).
add_executable(dibujar_imagenes ${CMAKE_SOURCE_DIR}/assets/dibujar_imagenes.cpp)
target_include_directories(dibujar_imagenes PRIVATE /usr/include/stb)
target_link_libraries(dibujar_imagenes PRIVATE stb m)
set(IMAGENES ${CMAKE_BINARY_DIR}/generado/icono.png)
add_custom_command(OUTPUT ${IMAGENES}
  COMMAND dibujar_imagenes ${CMAKE_BINARY_DIR}/generado
  DEPENDS dibujar_imagenes VERBATIM)
embeber_recurso(ICONO_PNG ${CMAKE_BINARY_DIR}/generado/icono.png)
