# zb_add_clap_plugin(<target> PRODUCT_NAME <name> SOURCES <files...> LIBS <libs...> [NO_INSTALL])
#
# A CLAP bundle: one shared object "<name>.clap" made of the given sources, which define
# zb::clap::pluginInfo() and write ZB_CLAP_EXPORT_ENTRY, and the libraries (the CLAP wrapper
# among them). It links the project's one zb_juce copy of the modules and exports clap_entry
# alone. cmake --install puts it in ZB_CLAP_INSTALL_DIR unless NO_INSTALL is given.
include_guard(GLOBAL)

set(ZB_CLAP_INSTALL_DIR "$ENV{HOME}/.clap" CACHE PATH "Folder that receives the CLAP bundles")

function(zb_add_clap_plugin target)
    cmake_parse_arguments(ARG "NO_INSTALL" "PRODUCT_NAME" "SOURCES;LIBS" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} zb_juce)
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".clap" OUTPUT_NAME "${ARG_PRODUCT_NAME}"
                                               CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # The static libraries keep their symbols to themselves, so two of our bundles in one host
    # never bind to each other's JUCE; a missing symbol fails the link, not the host's dlopen.
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
    zb_warnings(${target})

    if(ZB_BUILD_TESTS)
        add_test(NAME ${target}.oneJuceCopy
            COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -P ${PROJECT_SOURCE_DIR}/cmake/ZbCheckOneJuce.cmake)
        set_tests_properties(${target}.oneJuceCopy PROPERTIES LABELS ${target})
    endif()

    if(ARG_NO_INSTALL)
        return()
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION "${ZB_CLAP_INSTALL_DIR}" COMPONENT ${target})
    if(ZB_BUILD_TESTS)
        add_test(NAME ${target}.install
            COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/${target}-install-check
                    "-DEXPECT=${ZB_CLAP_INSTALL_DIR}/${ARG_PRODUCT_NAME}.clap" -P ${PROJECT_SOURCE_DIR}/cmake/ZbCheckInstall.cmake)
        set_tests_properties(${target}.install PROPERTIES LABELS ${target})
    endif()
endfunction()

# zb_add_clap_host_tests(<bundle target> ID <plug-in id> NAME <name> VENDOR <vendor> VERSION <version>
#                        FEATURES <feature...>)
#
# Runs the CLAP test host of tests/claphost against the built bundle with the descriptor it
# must show. The host's folder is configured after apps/ and registers the tests of every
# bundle recorded here.
function(zb_add_clap_host_tests target)
    if(NOT ZB_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "ID;NAME;VENDOR;VERSION" "FEATURES" ${ARGN})
    list(JOIN ARG_FEATURES "," features)
    set_property(GLOBAL APPEND PROPERTY ZB_CLAP_HOST_TESTS "${target}|${ARG_ID}|${ARG_NAME}|${ARG_VENDOR}|${ARG_VERSION}|${features}")
endfunction()
