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
    if(TARGET ${target}_VST3)
        get_target_property(product ${target} JUCE_PRODUCT_NAME)
        install(TARGETS ${target}_VST3
            LIBRARY DESTINATION "${ZB_VST3_INSTALL_DIR}/${product}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux"
            COMPONENT ${target})
    endif()
    if(TARGET ${target}_Standalone)
        install(TARGETS ${target}_Standalone RUNTIME DESTINATION "${ZB_BIN_INSTALL_DIR}" COMPONENT ${target})
    endif()
endfunction()
