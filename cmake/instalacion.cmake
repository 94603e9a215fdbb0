# `cmake --install build --prefix P` (P = ~/.local, /usr/local…): the program
# and its file dialog side by side in P/bin (the program starts the dialog
# from its own folder), both servers, the desktop entry and the logo in the
# icon theme, the servers' systemd units and the fonts' licences.
include(GNUInstallDirs)

set(ID_APLICACION com.dalvaro.brinvel)

install(TARGETS brinvel brinvel-selector brinvel-relevo brinvel-directorio
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The logo at the theme's sizes (drawn by assets/dibujar_imagenes.cpp).
set(ICONOS_ESCRITORIO "")
foreach(n ${TAMANOS_ICONO})
  list(APPEND ICONOS_ESCRITORIO ${GENERADO}/icono-${n}.png)
  install(FILES ${GENERADO}/icono-${n}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps
          RENAME ${ID_APLICACION}.png)
endforeach()
add_custom_target(iconos_escritorio ALL DEPENDS ${ICONOS_ESCRITORIO})
# Whatever builds the program (scripts/iniciar.sh builds only the programs)
# builds all that `cmake --install` copies.
add_dependencies(brinvel iconos_escritorio licencias_fuentes)

# Files that name the installed programs by path get the prefix given at
# install time (`--prefix`), not the one configured.
install(CODE "
  set(bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(READ \"${CMAKE_SOURCE_DIR}/assets/${ID_APLICACION}.desktop\" texto)
  string(REPLACE \"Exec=brinvel\" \"Exec=\\\"\${bin}/brinvel\\\"\" texto \"\${texto}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/instalar/${ID_APLICACION}.desktop\" \"\${texto}\")
  foreach(u brinvel-relevo brinvel-directorio)
    file(READ \"${CMAKE_SOURCE_DIR}/servidores/systemd/\${u}.service\" texto)
    string(REPLACE \"/usr/local/bin/\" \"\${bin}/\" texto \"\${texto}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/instalar/\${u}.service\" \"\${texto}\")
  endforeach()
")
install(FILES ${CMAKE_BINARY_DIR}/instalar/${ID_APLICACION}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/instalar/brinvel-relevo.service ${CMAKE_BINARY_DIR}/instalar/brinvel-directorio.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brinvel/systemd)

install(DIRECTORY ${GENERADO}/licencias/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/licencias)
