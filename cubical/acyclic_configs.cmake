# The acyclic-configuration table is computed and compressed at build time by a
# generator; the library embeds the resulting bzip2 stream as a byte array.
add_executable(vr_acyclic_configs_generator ${CMAKE_CURRENT_SOURCE_DIR}/generator/acyclic_configs_generator.cpp)
target_link_libraries(vr_acyclic_configs_generator PRIVATE BZip2::BZip2 vorrel_build_flags)

set(VORREL_ACYCLIC_CONFIGS_STREAM ${CMAKE_CURRENT_BINARY_DIR}/acyclic_configs_stream.cpp)
add_custom_command(
  OUTPUT ${VORREL_ACYCLIC_CONFIGS_STREAM}
  COMMAND vr_acyclic_configs_generator ${VORREL_ACYCLIC_CONFIGS_STREAM}
  DEPENDS vr_acyclic_configs_generator
  COMMENT "Generating the acyclic-configuration table stream"
  VERBATIM)
target_sources(vr_cubical PRIVATE ${VORREL_ACYCLIC_CONFIGS_STREAM})
