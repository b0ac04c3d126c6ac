# zb_add_plugin(<target> <juce_add_plugin arguments...> SOURCES <files...> LIBS <libs...>)
#
# The juce_add_plugin arguments come first: SOURCES and LIBS take every word after them.
#
# A plug-in deliverable on the project's one copy of the JUCE modules. juce_add_plugin makes
# <target> (the shared code) plus one wrapper target per format; the shared code gets the given
# sources and links zb_juce and the libraries, never a juce::juce_* module target, so the
# modules are not compiled again into the plug-in. JUCE itself adds only the plug-in client
# utilities and each format's wrapper sources.
#
# The wrappers learn which modules exist from the JUCE_MODULE_AVAILABLE_* definitions that
# juce_add_plugin re-exports from the shared code's compile definitions; those reach the shared
# code through zb_juce's interface (the standalone wrapper fails to compile without
# juce_audio_utils). JUCE also sets JUCE_STANDALONE_APPLICATION=JucePlugin_Build_Standalone on
# the shared code publicly: each wrapper target defines its own JucePlugin_Build_* flags, so the
# VST3 wrapper sees 0 and the standalone 1, and the modules in zb_juce never see it.
include_guard(GLOBAL)

# Where cmake --install puts the deliverables: the folders a Linux VST3 host scans and the user's
# own programs folder.
set(ZB_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Folder that receives the VST3 bundles")
set(ZB_BIN_INSTALL_DIR "$ENV{HOME}/.local/bin" CACHE PATH "Folder that receives the standalone programs")

# JUCE 7.0.5's VST3 wrapper copies each input bus's channel mapping, a vector, in every process
# call: an allocation and a free on the audio thread per block. The wrapper target includes a
# copy of that header, made here from the installed one, that takes the mapping by reference;
# nothing else in the header changes, and the hosting side in zb_juce never instantiates the
# patched template. A JUCE without that line gets no copy.
set(zb_vst3_common "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(ZB_JUCE_PATCHED_INCLUDES "${CMAKE_BINARY_DIR}/juce-patched")
if(EXISTS "${zb_vst3_common}")
    file(READ "${zb_vst3_common}" zb_text)
    string(FIND "${zb_text}" "const auto mapping = map[busIndex];" zb_at)
    if(NOT zb_at EQUAL -1)
        string(REPLACE "const auto mapping = map[busIndex];" "const auto& mapping = map[busIndex];" zb_text "${zb_text}")
        file(WRITE "${ZB_JUCE_PATCHED_INCLUDES}/juce_audio_processors/format_types/juce_VST3Common.h" "${zb_text}")
        set(ZB_JUCE_VST3_PATCHED TRUE)
    endif()
endif()

function(zb_add_plugin target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    juce_add_plugin(${target} ${ARG_UNPARSED_ARGUMENTS})
    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} zb_juce)
    target_compile_definitions(${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0)
    zb_warnings(${target})

    # Every library the shared code links must itself stay off the juce module targets, or the
    # modules' sources would be compiled a second time into this plug-in.
    foreach(lib ${ARG_LIBS})
        if(TARGET ${lib})
            get_target_property(deps ${lib} LINK_LIBRARIES)
            foreach(dep ${deps})
                if(dep MATCHES "^juce::juce_")
                    message(FATAL_ERROR "${target}: ${lib} links ${dep}; link zb_juce instead")
                endif()
            endforeach()
        endif()
    endforeach()

    # The libraries are compiled with default visibility; a plug-in exports only its wrapper's
    # entry points, so two of our plug-ins in one host never bind to each other's JUCE.
    if(TARGET ${target}_VST3)
        target_link_options(${target}_VST3 PRIVATE "LINKER:--exclude-libs,ALL")
        if(ZB_JUCE_VST3_PATCHED)
            target_include_directories(${target}_VST3 BEFORE PRIVATE "${ZB_JUCE_PATCHED_INCLUDES}")
        endif()
    endif()

    if(ZB_BUILD_TESTS)
        foreach(kind VST3 Standalone)
            if(TARGET ${target}_${kind})
                add_test(NAME ${target}.${kind}.oneJuceCopy
                    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}_${kind}>
                            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZbCheckOneJuce.cmake)
                set_tests_properties(${target}.${kind}.oneJuceCopy PROPERTIES LABELS ${target})
            endif()
        endforeach()
    endif()

    # Bundles and the standalone into the user's folders on cmake --install.
    get_target_property(product ${target} JUCE_PRODUCT_NAME)
    if(TARGET ${target}_VST3)
        install(TARGETS ${target}_VST3
            LIBRARY DESTINATION "${ZB_VST3_INSTALL_DIR}/${product}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux"
            COMPONENT ${target})
    endif()
    if(TARGET ${target}_Standalone)
        install(TARGETS ${target}_Standalone RUNTIME DESTINATION "${ZB_BIN_INSTALL_DIR}" COMPONENT ${target})
    endif()

    if(ZB_BUILD_TESTS)
        set(expect)
        if(TARGET ${target}_VST3)
            list(APPEND expect "${ZB_VST3_INSTALL_DIR}/${product}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux/${product}.so")
        endif()
        if(TARGET ${target}_Standalone)
            list(APPEND expect "${ZB_BIN_INSTALL_DIR}/${product}")
        endif()
        list(JOIN expect "|" expect)
        add_test(NAME ${target}.install
            COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/${target}-install-check
                    "-DEXPECT=${expect}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZbCheckInstall.cmake)
        set_tests_properties(${target}.install PROPERTIES LABELS ${target})
    endif()
endfunction()

# zb_ship_webview_helper(<plug-in target>)
#
# The editor's web-view helper goes beside the binary that loads it: the standalone program, and
# the shared object inside the VST3 bundle, in the build tree and on cmake --install.
function(zb_ship_webview_helper target)
    if(NOT TARGET zembroline-webview)
        return()
    endif()
    get_target_property(product ${target} JUCE_PRODUCT_NAME)
    foreach(kind Standalone VST3)
        if(TARGET ${target}_${kind})
            add_dependencies(${target}_${kind} zembroline-webview)
            add_custom_command(TARGET ${target}_${kind} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zembroline-webview> $<TARGET_FILE_DIR:${target}_${kind}>/
                VERBATIM)
        endif()
    endforeach()
    if(TARGET ${target}_Standalone)
        install(PROGRAMS $<TARGET_FILE:zembroline-webview> DESTINATION "${ZB_BIN_INSTALL_DIR}" COMPONENT ${target})
    endif()
    if(TARGET ${target}_VST3)
        install(PROGRAMS $<TARGET_FILE:zembroline-webview>
            DESTINATION "${ZB_VST3_INSTALL_DIR}/${product}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux" COMPONENT ${target})
    endif()
endfunction()

# zb_add_vst3_host_tests(<plug-in target> LAYOUTS <in:out>... [REJECTED <in:out>...] [PASSES_THROUGH] [TAIL <seconds>])
#
# Runs the test host of tests/pluginhost against the target's built VST3 bundle. LAYOUTS lists
# the main-bus channel counts the plug-in accepts, its default first; REJECTED those it must
# refuse; PASSES_THROUGH says its output equals its input; TAIL is the tail it reports (none by
# default). The host's folder is configured after apps/ and registers the tests of every plug-in
# recorded here.
function(zb_add_vst3_host_tests target)
    if(NOT ZB_BUILD_TESTS OR NOT TARGET ${target}_VST3)
        return()
    endif()
    cmake_parse_arguments(ARG "PASSES_THROUGH" "TAIL" "LAYOUTS;REJECTED" ${ARGN})
    list(JOIN ARG_LAYOUTS "," layouts)
    list(JOIN ARG_REJECTED "," rejected)
    if(ARG_PASSES_THROUGH)
        set(passes 1)
    else()
        set(passes 0)
    endif()
    set_property(GLOBAL APPEND PROPERTY ZB_VST3_HOST_TESTS "${target}|${layouts}|${rejected}|${passes}|${ARG_TAIL}")
endfunction()
