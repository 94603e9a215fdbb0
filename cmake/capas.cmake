# One static library per folder of src/, brinvel_<folder>, from every .cpp/.c
# in it. DEPENDE names the folders directly below it; the links are PUBLIC, so
# a folder sees the headers of everything under it and nothing above it.
#
# Headers are reached as "folder/file.hpp" through a per-folder include root
# in the build tree (build/capas/<folder>/<folder> links to src/<folder>), so
# an include of a folder that is not below fails to compile.
#
#   brinvel_capa(voz DEPENDE estado)
#   brinvel_capa(main DEPENDE ui asistente consola EXCLUIR main.cpp)
#
# AISLADA: a layer that links none of the libraries (only libc), for
# executables that must stay small.
function(brinvel_capa nombre)
  cmake_parse_arguments(PARSE_ARGV 1 CAPA "AISLADA" "" "DEPENDE;EXCLUIR")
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
  if(NOT CAPA_AISLADA)
    list(APPEND CAPA_DEPENDE dependencias::todas)
  endif()
  if(fuentes)
    add_library(${t} STATIC ${fuentes})
    target_include_directories(${t} PUBLIC ${raiz})
    target_link_libraries(${t} PUBLIC ${CAPA_DEPENDE})
  else()
    # A folder without code yet still passes its layers on.
    add_library(${t} INTERFACE)
    target_include_directories(${t} INTERFACE ${raiz})
    target_link_libraries(${t} INTERFACE ${CAPA_DEPENDE})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRINVEL_CAPAS ${t})
endfunction()
