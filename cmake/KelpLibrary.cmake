# kelp_library(<name> [DEPS <lib>...] [SYSTEM <lib>...])
# Builds every .cpp of the calling folder into kelp_<name>; DEPS are other kelp libraries. The
# library's only include root is a directory of the build tree that links exactly the folders
# it may use: its own and those of its DEPS, transitively. So an include such as "store/x.h" is
# found only where store/ lies below the including library. The roots are made once every
# library is known, so the folders may be added in any order.
function(kelp_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/main_[^/]*\\.cpp$")
    set(target kelp_${name})
    set(deps)
    foreach(dep ${ARG_DEPS})
        list(APPEND deps kelp_${dep})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KELP_LIBRARIES ${name})
    set_property(GLOBAL PROPERTY KELP_DEPS_${name} ${ARG_DEPS})
    get_property(deferred GLOBAL PROPERTY KELP_ROOTS_DEFERRED)
    if(NOT deferred)
        set_property(GLOBAL PROPERTY KELP_ROOTS_DEFERRED ON)
        cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kelp_make_include_roots)
    endif()

    kelp_include_root(${name} root)
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${root})
        target_link_libraries(${target} PUBLIC ${deps} ${ARG_SYSTEM})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${deps} ${ARG_SYSTEM})
    endif()
endfunction()

# Sets <out> to <name> and every library below it.
function(kelp_visible_folders name out)
    get_property(known GLOBAL PROPERTY KELP_LIBRARIES)
    if(NOT name IN_LIST known)
        message(FATAL_ERROR "${name} is named in DEPS but no kelp_library defines it")
    endif()
    if(name IN_LIST KELP_VISITING)
        message(FATAL_ERROR "The libraries depend on each other in a circle: ${KELP_VISITING} ${name}")
    endif()
    set(KELP_VISITING ${KELP_VISITING} ${name})
    set(visible ${name})
    get_property(deps GLOBAL PROPERTY KELP_DEPS_${name})
    foreach(dep ${deps})
        kelp_visible_folders(${dep} below)
        list(APPEND visible ${below})
    endforeach()
    list(REMOVE_DUPLICATES visible)
    set(${out} ${visible} PARENT_SCOPE)
endfunction()

function(kelp_make_include_roots)
    get_property(libraries GLOBAL PROPERTY KELP_LIBRARIES)
    foreach(name ${libraries})
        kelp_visible_folders(${name} visible)
        kelp_include_root(${name} root)
        file(REMOVE_RECURSE ${root})
        file(MAKE_DIRECTORY ${root})
        foreach(folder ${visible})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        endforeach()
    endforeach()
endfunction()

# The include root of kelp_<name>, for checks that compile against exactly what it may see.
function(kelp_include_root name out)
    set(${out} ${PROJECT_BINARY_DIR}/include_roots/${name} PARENT_SCOPE)
endfunction()

# kelp_program(<name> <library> <source>): one of the installed programs, built from its main
# source and the library that holds the rest.
function(kelp_program name library source)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE kelp_${library})
    set_property(GLOBAL APPEND PROPERTY KELP_PROGRAMS ${name})
endfunction()

# GCC 12 warns falsely of overlapping copies inside std::string's operator+ at -O3 (its bug
# 105329). The programs are written around it; tests and benchmarks, which use that operator
# freely, are built without the warning.
set(KELP_TEST_COMPILE_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(KELP_TEST_COMPILE_OPTIONS -Wno-restrict)
endif()

# kelp_test_suite(<folder> [DEPS <target>...]): every .cpp of tests/<folder> in one GoogleTest binary.
# Tests see the whole tree.
function(kelp_test_suite folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(target kelp_${folder}_tests)
    add_executable(${target} ${sources})
    target_include_directories(${target} BEFORE PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${KELP_TEST_COMPILE_OPTIONS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
        KELP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KELP_VERSION="${PROJECT_VERSION}"
        KELP_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()
