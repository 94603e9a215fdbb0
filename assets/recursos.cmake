# Pictures are drawn at build time by the project's own tool; fonts come
# from Debian packages (see scripts/preparar.sh).
add_executable(dibujar_imagenes ${CMAKE_SOURCE_DIR}/assets/dibujar_imagenes.cpp)
target_include_directories(dibujar_imagenes PRIVATE /usr/include/stb)
target_link_libraries(dibujar_imagenes PRIVATE stb m)
set(GENERADO ${CMAKE_BINARY_DIR}/generado)
set(IMAGENES ${GENERADO}/icono.png ${GENERADO}/ia-claude.png ${GENERADO}/ia-deepseek.png)
# The logo at the icon theme's sizes, installed for the desktop (cmake/instalacion.cmake).
set(TAMANOS_ICONO 16 32 48 64 128 256)
foreach(n ${TAMANOS_ICONO})
  list(APPEND IMAGENES ${GENERADO}/icono-${n}.png)
endforeach()
add_custom_command(OUTPUT ${IMAGENES}
  COMMAND dibujar_imagenes ${GENERADO}
  DEPENDS dibujar_imagenes VERBATIM)
embeber_recurso(ICONO_PNG ${GENERADO}/icono.png)
embeber_recurso(LOGO_IA_CLAUDE_PNG ${GENERADO}/ia-claude.png)
embeber_recurso(LOGO_IA_DEEPSEEK_PNG ${GENERADO}/ia-deepseek.png)

# Text fonts: Liberation Sans 2 (metric-compatible with Arial), whole.
set(FUENTES_LIBERATION /usr/share/fonts/truetype/liberation2)
embeber_recurso(FUENTE_REGULAR_TTF ${FUENTES_LIBERATION}/LiberationSans-Regular.ttf)
embeber_recurso(FUENTE_NEGRITA_TTF ${FUENTES_LIBERATION}/LiberationSans-Bold.ttf)

# Symbols Liberation lacks (▾, ✓, arrows, shapes, box drawing, the
# replacement character) come from a DejaVu Sans subset.
set(PYTHON_FUENTES /usr/bin/python3)
add_custom_command(OUTPUT ${GENERADO}/simbolos.ttf
  COMMAND ${PYTHON_FUENTES} -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
          --unicodes=U+2010-2044,U+2190-21FF,U+2200-22FF,U+2500-257F,U+25A0-25FF,U+2713-2718,U+FFFD
          --layout-features= --output-file=${GENERADO}/simbolos.ttf
  DEPENDS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf VERBATIM)
embeber_recurso(FUENTE_SIMBOLOS_TTF ${GENERADO}/simbolos.ttf)

# The icon font: only the glyphs the screens use, at the screens' code points.
set(ICONOS_ORIGEN /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
add_custom_command(OUTPUT ${GENERADO}/iconos.ttf
  COMMAND ${PYTHON_FUENTES} ${CMAKE_SOURCE_DIR}/assets/subconjunto_iconos.py ${ICONOS_ORIGEN} ${GENERADO}/iconos.ttf
  DEPENDS ${ICONOS_ORIGEN} ${CMAKE_SOURCE_DIR}/assets/subconjunto_iconos.py VERBATIM)
embeber_recurso(FUENTE_ICONOS_TTF ${GENERADO}/iconos.ttf)

# The fonts' licences travel with the build (they are not part of the repository).
set(LICENCIAS ${GENERADO}/licencias)
add_custom_command(OUTPUT ${LICENCIAS}/fonts-liberation2.txt ${LICENCIAS}/fonts-dejavu-core.txt
                          ${LICENCIAS}/fonts-material-design-icons-iconfont.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LICENCIAS}
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-liberation2/copyright ${LICENCIAS}/fonts-liberation2.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-dejavu-core/copyright ${LICENCIAS}/fonts-dejavu-core.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-material-design-icons-iconfont/copyright
          ${LICENCIAS}/fonts-material-design-icons-iconfont.txt
  VERBATIM)
add_custom_target(licencias_fuentes ALL DEPENDS ${LICENCIAS}/fonts-liberation2.txt ${LICENCIAS}/fonts-dejavu-core.txt
                                                ${LICENCIAS}/fonts-material-design-icons-iconfont.txt)
