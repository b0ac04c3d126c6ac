# Helpers shared by every subsystem folder.
#
# zb_add_library(name)          a static library from every .cpp below the current folder,
#                               except those under tests/, bench/, fuzz/ and demo/ and the
#                               platform folders linux/, windows/ and macos/
# zb_add_test_dirs(prefix ...)  one GoogleTest executable <prefix>_<dir>_tests per folder in tests/,
#                               registered with CTest (LIBS, PROPERTIES as below)
# zb_add_benchmark(name ...)    a Google Benchmark executable from the .cpp files in bench/

function(zb_library_sources out)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(kept)
    foreach(f ${all})
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
        # Platform back ends live in folders named after their platform; each library adds
        # the one of the platform it is built for.
        if(NOT rel MATCHES "^(tests|bench|fuzz|demo)/" AND NOT rel MATCHES "(^|/)(linux|windows|macos)/")
            list(APPEND kept ${f})
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(zb_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

function(zb_add_library name)
    zb_library_sources(sources)
    if(NOT sources)
        message(STATUS "${name}: no sources yet")
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    zb_warnings(${name})
endfunction()

# zb_add_test_dirs(<prefix> LIBS <libs...> [PROPERTIES <ctest property value pairs, values without ";">])
# A folder's own properties come from the variable ZB_TEST_PROPERTIES_<prefix>_<folder>.
function(zb_add_test_dirs prefix)
    if(NOT ZB_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
    file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
    foreach(dir ${dirs})
        if(NOT IS_DIRECTORY ${dir})
            continue()
        endif()
        get_filename_component(area ${dir} NAME)
        file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
        if(NOT sources)
            continue()
        endif()
        set(name ${prefix}_${area}_tests)
        add_executable(${name} ${sources})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
        target_include_directories(${name} PRIVATE ${dir})
        # Lets a test binary find the source tree when run by hand, outside ctest.
        target_compile_definitions(${name} PRIVATE ZB_SOURCE_TREE="${PROJECT_SOURCE_DIR}")
        zb_warnings(${name})
        # gtest_discover_tests (CMake 3.25) splits every list it is given, so a test gets one
        # label, the executable's name without "_tests"; a list would swallow the properties
        # after it. The prefix keeps equal test names of two executables apart. A test named
        # "child" is the entry point of a second process that another test starts, not a test.
        gtest_discover_tests(${name}
            TEST_PREFIX "${area}."
            TEST_FILTER "-*.child"
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS ${prefix}_${area} ENVIRONMENT "ZB_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${ARG_PROPERTIES} ${ZB_TEST_PROPERTIES_${prefix}_${area}})
    endforeach()
endfunction()

function(zb_add_benchmark name)
    if(NOT ZB_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
    zb_warnings(${name})
endfunction()
