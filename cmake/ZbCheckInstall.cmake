# cmake -DBUILD_DIR=<build tree> -DSTAGE=<empty folder> -DEXPECT=<path|path...> -P ZbCheckInstall.cmake
# Installs the build tree into a staging folder (DESTDIR) and checks that each expected file,
# an absolute install path, arrived there.
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}" ${CMAKE_COMMAND} --install "${BUILD_DIR}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
string(REPLACE "|" ";" EXPECT "${EXPECT}")
foreach(path ${EXPECT})
    if(NOT EXISTS "${STAGE}${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${STAGE}")
