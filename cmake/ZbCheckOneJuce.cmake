# cmake -DBINARY=<file> -P ZbCheckOneJuce.cmake
# Fails unless the binary holds exactly one compiled copy of the JUCE modules, told by the
# addresses that define juce::String::String() (its two constructor symbols share one).
execute_process(COMMAND nm -C "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${BINARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtWw] juce::String::String\\(\\)\n" found "${symbols}")
set(addresses)
foreach(line ${found})
    string(REGEX MATCH "^[0-9a-f]+" address "${line}")
    list(APPEND addresses ${address})
endforeach()
list(REMOVE_DUPLICATES addresses)
list(LENGTH addresses count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${BINARY}: ${count} definitions of juce::String::String(), expected 1")
endif()
message(STATUS "${BINARY}: one definition of juce::String::String()")
