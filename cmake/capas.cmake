# One static library per folder of src/, brinvel_<folder>, from every .cpp/.c
# in it. DEPENDE names the folders directly below it; the links are PUBLIC, so
# a folder sees the headers of everything under it and nothing above it.
# PAQUETES names the third-party packages its own code uses
# (cmake/dependencias.cmake); they pass up the same way, and a package whose
# headers live outside /usr/include cannot be included where it is not named.
#
# Headers are reached as "folder/file.hpp" through a per-folder include root
# in the build tree (build/capas/<folder>/<folder> links to src/<folder>), so
# an include of a folder that is not below fails to compile.
#
#   brinvel_capa(voz DEPENDE estado PAQUETES spandsp)
#   brinvel_capa(main DEPENDE ui asistente consola EXCLUIR main.cpp)
function(brinvel_capa nombre)
  cmake_parse_arguments(PARSE_ARGV 1 CAPA "" "" "DEPENDE;PAQUETES;EXCLUIR")
  file(GLOB fuentes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(e ${CAPA_EXCLUIR})
    list(REMOVE_ITEM fuentes ${CMAKE_CURRENT_SOURCE_DIR}/${e})
  endforeach()

  set(raiz ${CMAKE_BINARY_DIR}/capas/${nombre})
  file(MAKE_DIRECTORY ${raiz})
  if(NOT EXISTS ${raiz}/${nombre})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${raiz}/${nombre} SYMBOLIC)
  endif()

  set(t brinvel_${nombre})
  list(TRANSFORM CAPA_DEPENDE PREPEND brinvel_)
  list(TRANSFORM CAPA_PAQUETES PREPEND dependencias::)
  if(fuentes)
    add_library(${t} STATIC ${fuentes})
    target_include_directories(${t} PUBLIC ${raiz})
    target_link_libraries(${t} PUBLIC ${CAPA_DEPENDE} ${CAPA_PAQUETES})
  else()
    # A folder without code yet still passes its layers on.
    add_library(${t} INTERFACE)
    target_include_directories(${t} INTERFACE ${raiz})
    target_link_libraries(${t} INTERFACE ${CAPA_DEPENDE} ${CAPA_PAQUETES})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRINVEL_CAPAS ${t})
endfunction()
