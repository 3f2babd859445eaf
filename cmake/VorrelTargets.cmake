# Target helpers: one line per library, test or program.
#
# The coefficient variant is a build-time choice. Libraries whose code depends on it
# are built once per variant as <name>_<variant>; the variant reaches the code only
# through the definition that algebra/coefficients.h turns into one policy type.
set(VORREL_VARIANTS integer pair_z2 level_z2)
set(VORREL_VARIANT_DEFINITION_integer VORREL_COEFFICIENTS_INTEGER)
set(VORREL_VARIANT_DEFINITION_pair_z2 VORREL_COEFFICIENTS_PAIR_Z2)
set(VORREL_VARIANT_DEFINITION_level_z2 VORREL_COEFFICIENTS_LEVEL_Z2)

# Warning and sanitizer flags, linked privately into every target built from the project's sources.
add_library(vorrel_build_flags INTERFACE)
target_compile_options(vorrel_build_flags INTERFACE -Wall -Wextra -Wpedantic)
if(VORREL_SANITIZE)
  target_compile_options(vorrel_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # The sanitizers' checks hide from the optimiser which bytes a branch has written.
    -Wno-maybe-uninitialized)
  target_link_options(vorrel_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VORREL_SANITIZE_THREADS)
  target_compile_options(vorrel_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vorrel_build_flags INTERFACE -fsanitize=thread)
endif()

# Appends <name>_<variant> for every name to the list in OUT.
function(vorrel_append_variant_names out variant)
  set(names ${${out}})
  foreach(name IN LISTS ARGN)
    list(APPEND names ${name}_${variant})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# A static library, or an INTERFACE (header-only) one when there are no sources.
function(vorrel_make_library target sources deps definitions)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PRIVATE vorrel_build_flags)
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${deps})
  if(definitions)
    target_compile_definitions(${target} ${scope} ${definitions})
  endif()
endfunction()

# vorrel_add_library(NAME [SOURCES ...] [DEPS ...])
function(vorrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  vorrel_make_library(${name} "${ARG_SOURCES}" "${ARG_DEPS}" "")
endfunction()

# vorrel_add_variant_library(NAME [SOURCES ...] [DEPS ...] [VARIANT_DEPS ...])
# Builds NAME_<variant> for every variant; VARIANT_DEPS are linked as <dep>_<variant>.
function(vorrel_add_variant_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;VARIANT_DEPS" ${ARGN})
  foreach(variant IN LISTS VORREL_VARIANTS)
    set(deps ${ARG_DEPS})
    vorrel_append_variant_names(deps ${variant} ${ARG_VARIANT_DEPS})
    vorrel_make_library(${name}_${variant} "${ARG_SOURCES}" "${deps}"
                        "${VORREL_VARIANT_DEFINITION_${variant}}")
  endforeach()
endfunction()

# vorrel_add_test(NAME SOURCES ... [LIBS ...]): a GoogleTest executable, label "unit".
function(vorrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main vorrel_build_flags)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS unit)
endfunction()

# vorrel_add_variant_test(NAME SOURCES ... [LIBS ...] [VARIANT_LIBS ...] [TIMEOUT seconds]):
# one test executable NAME_<variant> per coefficient variant; TIMEOUT bounds each test.
function(vorrel_add_variant_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;VARIANT_LIBS" ${ARGN})
  set(properties LABELS unit)
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  foreach(variant IN LISTS VORREL_VARIANTS)
    set(libs ${ARG_LIBS})
    vorrel_append_variant_names(libs ${variant} ${ARG_VARIANT_LIBS})
    add_executable(${name}_${variant} ${ARG_SOURCES})
    target_compile_definitions(${name}_${variant} PRIVATE ${VORREL_VARIANT_DEFINITION_${variant}})
    target_link_libraries(${name}_${variant} PRIVATE ${libs} GTest::gtest_main vorrel_build_flags)
    gtest_discover_tests(${name}_${variant} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                         TEST_SUFFIX .${variant} PROPERTIES ${properties})
  endforeach()
endfunction()

# vorrel_add_program(NAME SOURCE ... VARIANT v BANNER name VERSION x [LIBS ...])
# A program is a thin target on top of the variant libraries; its banner name and
# version are compile definitions of that target alone. Its build stamp is compiled right
# before each link, so the banner tells when the program was last linked, whichever of
# its sources or libraries changed. Its operator new keeps to the resident ceiling
# (run/resident_new.cpp). `cmake --install` installs it.
function(vorrel_add_program name)
  cmake_parse_arguments(ARG "" "VARIANT;BANNER;VERSION" "SOURCES;VARIANT_LIBS;LIBS" ${ARGN})
  set(libs ${ARG_LIBS})
  vorrel_append_variant_names(libs ${ARG_VARIANT} ${ARG_VARIANT_LIBS})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/run/resident_new.cpp)
  target_compile_definitions(${name} PRIVATE
    ${VORREL_VARIANT_DEFINITION_${ARG_VARIANT}}
    VORREL_PROGRAM_NAME="${ARG_BANNER}" VORREL_PROGRAM_VERSION="${ARG_VERSION}")
  target_link_libraries(${name} PRIVATE ${libs} vorrel_build_flags)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_build_stamp.o)
  add_custom_command(TARGET ${name} PRE_LINK
    COMMAND ${CMAKE_CXX_COMPILER} -I${PROJECT_SOURCE_DIR} -c ${PROJECT_SOURCE_DIR}/run/build_stamp.cpp -o ${stamp}
    BYPRODUCTS ${stamp} VERBATIM)
  target_link_options(${name} PRIVATE ${stamp})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
