# Helpers shared by the directories of the tree.

# The files for the platform being built, of those the pattern finds: a name ending in
# _win32.cpp (or _win32_test.cpp) builds only for Windows, _posix.cpp only elsewhere.
if(WIN32)
    set(VIDEVU_OTHER_PLATFORM posix)
else()
    set(VIDEVU_OTHER_PLATFORM win32)
endif()
function(videvu_platform_files out pattern)
    file(GLOB all CONFIGURE_DEPENDS ${pattern})
    list(FILTER all EXCLUDE REGEX "_${VIDEVU_OTHER_PLATFORM}(_test)?\\.cpp$")
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# The sources of a directory: every .cpp for this platform except tests and benchmarks.
function(videvu_sources out dir)
    videvu_platform_files(all ${dir}/*.cpp)
    list(FILTER all EXCLUDE REGEX "_(test|bench)\\.cpp$")
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# The benchmarks of a directory: every *_bench.cpp without a main of its own, linked into one
# program `<dir>_bench`
# (Google Benchmark; only with VIDEVU_BENCHMARKS, and not in the cross build).
function(videvu_benchmarks name dir)
    if(NOT VIDEVU_BENCHMARKS OR CMAKE_CROSSCOMPILING)
        return()
    endif()
    file(GLOB all CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
    # A benchmark with a main of its own is a program apart (see the directory's CMakeLists).
    set(srcs)
    foreach(f IN LISTS all)
        file(STRINGS ${f} own_main REGEX "^int main\\(")
        if(NOT own_main)
            list(APPEND srcs ${f})
        endif()
    endforeach()
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark_main)
endfunction()

# A test that warms wine up (one persistent server and the prefix's services) before the
# tests that run under it; they name the fixture `wine_warm`.
function(videvu_wine_fixture)
    get_property(done GLOBAL PROPERTY videvu_wine_warm)
    if(done)
        return()
    endif()
    set_property(GLOBAL PROPERTY videvu_wine_warm TRUE)
    add_test(NAME wine_warm COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-warm)
    set_tests_properties(wine_warm PROPERTIES FIXTURES_SETUP wine_warm)
endfunction()

# The unit tests of a directory: every *_test.cpp for this platform,
# linked into one test program per directory with the test-support library and registered
# with ctest as one test.
function(videvu_unit_tests name dir)
    videvu_platform_files(srcs ${dir}/*_test.cpp)
    string(REGEX REPLACE "_tests$" "_bench" bench ${name})
    videvu_benchmarks(${bench} ${dir} ${ARGN})
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE ${ARGN})
    videvu_test_program(${name})
endfunction()

# A test program: linked with the test-support library and its main, registered with ctest.
function(videvu_test_program name)
    target_link_libraries(${name} PRIVATE testsupport_main)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    if(CMAKE_CROSSCOMPILING)
        videvu_wine_fixture()
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_warm)
    endif()
endfunction()

# A tool that must run on the build host. In a native build it is an ordinary target; in the
# cross build it is compiled with the host's compiler so that the build can run it.
# Usage: videvu_host_tool(NAME SOURCES a.cpp b.cpp INCLUDES dir... LIBS -liconv...)
function(videvu_host_tool name)
    cmake_parse_arguments(T "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
    if(NOT CMAKE_CROSSCOMPILING)
        add_executable(${name} ${T_SOURCES})
        target_include_directories(${name} PRIVATE ${T_INCLUDES})
        target_link_libraries(${name} PRIVATE ${T_LIBS})
        set(${name}_EXE $<TARGET_FILE:${name}> PARENT_SCOPE)
        return()
    endif()
    find_program(HOST_CXX NAMES g++ c++ REQUIRED)
    set(exe ${CMAKE_BINARY_DIR}/host/${name})
    set(incs)
    foreach(i IN LISTS T_INCLUDES)
        list(APPEND incs -I${i})
    endforeach()
    add_custom_command(OUTPUT ${exe}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
        COMMAND ${HOST_CXX} -std=c++20 -O2 ${incs} -o ${exe} ${T_SOURCES} ${T_LIBS}
        DEPENDS ${T_SOURCES}
        COMMENT "Building host tool ${name}")
    add_custom_target(${name} DEPENDS ${exe})
    set(${name}_EXE ${exe} PARENT_SCOPE)
endfunction()

# A shipped program linked fully static on Linux (VIDEVU_STATIC_PROGRAMS), position-independent
# when hardened (-static-pie: loaded at a random address all the same): no dynamic loader,
# no shared libc to map, at every start. glibc's static getaddrinfo still reads /etc/hosts and
# asks DNS itself (both are built into libc); only other name services in nsswitch.conf would
# need the shared modules of the same glibc version.
function(videvu_static_program target)
    if(VIDEVU_STATIC_PROGRAMS AND NOT WIN32)
        set_target_properties(${target} PROPERTIES VIDEVU_FULLY_STATIC ON)
        if(VIDEVU_HARDENING)
            target_link_options(${target} PRIVATE -static-pie)
            # The relative relocations packed (binutils 2.38, glibc 2.36): 0.5 KB where each
            # entry in full took 47 KB, read once at start and then kept resident.
            if(VIDEVU_PACKED_RELOCATIONS)
                target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
            endif()
        else()
            target_link_options(${target} PRIVATE -static)
        endif()
    endif()
endfunction()
