# The message table as a Windows resource script: kavro_message_resources(INC OUT) reads the
# table (src/resources/messages.inc, one KAVRO_MESSAGE(id, name, "text") a line) and writes a
# STRINGTABLE with one entry a line, in table order, to OUT. The C++ side compiles the same
# table through the preprocessor (resources/messages.h and messages.cpp), so both builds carry
# the texts of one source. It runs as the tree is configured, and again whenever the table
# changes (the table is a configure dependency); OUT is rewritten only when its text changes.
#
# A text keeps the C spelling of the table: the escapes \n, \t and \\ read the same in a
# resource script. Any other escape, a quotation mark inside a text or a line of another form
# stops the configuration, naming the line, rather than giving the two builds different texts.

function(kavro_message_resources inc out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${inc}")
  file(STRINGS "${inc}" lines ENCODING UTF-8)
  set(entries "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(//.*)?$")
      continue()
    endif()
    if(NOT line MATCHES "^KAVRO_MESSAGE\\(([0-9]+), ([A-Z][A-Z0-9_]*), \"(.*)\"\\)$")
      message(FATAL_ERROR "${inc}: not a KAVRO_MESSAGE(id, name, \"text\") line: ${line}")
    endif()
    set(id "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_3}")
    # Only \n, \t and \\ may follow a backslash; no quotation mark may stand in a text.
    string(REGEX REPLACE "\\\\[nt\\\\]" "" rest "${text}")
    if(rest MATCHES "[\\\\\"]")
      message(FATAL_ERROR "${inc}: text of message ${id} holds an escape or a quotation mark "
                          "that a resource script reads otherwise: ${line}")
    endif()
    string(APPEND entries "    ${id}, \"${text}\"\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${inc}: no message")
  endif()
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT
"// The message table as the DLL's STRINGTABLE: made from src/resources/messages.inc by
// cmake/message_resources.cmake when the tree is configured. Edit the table, not this file.
LANGUAGE 0, 0
STRINGTABLE
BEGIN
@entries@END
")
endfunction()
