# Embeds files as byte arrays at build time (fonts from Debian packages,
# pictures drawn by the project's own tool). Each entry becomes
# `extern const unsigned char NOMBRE[]; extern const std::size_t NOMBRE_TAMANO;`
# declared in generado/recursos.hpp. The bytes are followed by one zero byte.
set(RECURSOS_FUENTES "")
set(RECURSOS_LISTA "")
set(RECURSOS_DEPENDENCIAS "")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generado)

function(embeber_recurso nombre archivo)
  set(salida ${CMAKE_BINARY_DIR}/generado/recurso_${nombre}.S)
  file(CONFIGURE OUTPUT ${salida} CONTENT
"  .section .rodata
  .global ${nombre}
  .type ${nombre}, @object
  .balign 16
${nombre}:
  .incbin \"${archivo}\"
${nombre}_fin:
  .byte 0
  .global ${nombre}_TAMANO
  .type ${nombre}_TAMANO, @object
  .balign 8
${nombre}_TAMANO:
  .quad ${nombre}_fin - ${nombre}
  .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties(${salida} PROPERTIES OBJECT_DEPENDS ${archivo})
  set(RECURSOS_FUENTES ${RECURSOS_FUENTES} ${salida} PARENT_SCOPE)
  set(RECURSOS_LISTA ${RECURSOS_LISTA} ${nombre} PARENT_SCOPE)
  set(RECURSOS_DEPENDENCIAS ${RECURSOS_DEPENDENCIAS} ${archivo} PARENT_SCOPE)
endfunction()

include(${CMAKE_SOURCE_DIR}/assets/recursos.cmake)

set(cabecera "// Generated: embedded resources.\n#pragma once\n#include <cstddef>\nextern \"C\" {\n")
foreach(n ${RECURSOS_LISTA})
  string(APPEND cabecera "extern const unsigned char ${n}[];\nextern const std::size_t ${n}_TAMANO;\n")
endforeach()
string(APPEND cabecera "}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generado/recursos.hpp CONTENT "${cabecera}")
add_custom_target(recursos_embebidos DEPENDS ${RECURSOS_DEPENDENCIAS})
