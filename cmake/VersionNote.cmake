# dudiruviz_add_version_note(<target> FILE_VERSION <text> [LANGUAGE <hex4>] [CODE_PAGE <hex4>]
#                            [STRINGS <Key=Value>...] [VALUE_LENGTH_IN_BYTES])
#
# Gives the shared library <target> version information that the version reader finds: a version block
# with one string table (LANGUAGE, default 0409; CODE_PAGE, default 04B0), whose "FileVersion" is the
# FILE_VERSION text unless STRINGS gives one. On ELF platforms the block becomes a note (owner
# "VersionInfo", type 1) in a section .note.versioninfo of type SHT_NOTE, which the linker puts in a
# PT_NOTE segment. VALUE_LENGTH_IN_BYTES writes each text's wValueLength as a byte count, as some
# resource compilers do. On Windows the same block becomes the library's version resource (type 16,
# name 1) instead. Call it in the folder that defines <target>.
function(dudiruviz_add_version_note target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "VALUE_LENGTH_IN_BYTES" "FILE_VERSION;LANGUAGE;CODE_PAGE" "STRINGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dudiruviz_add_version_note: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED arg_FILE_VERSION)
    message(FATAL_ERROR "dudiruviz_add_version_note: FILE_VERSION is required")
  endif()
  if(APPLE)
    message(FATAL_ERROR "dudiruviz_add_version_note: Mach-O files have no place for the version block")
  endif()
  set(command $<TARGET_FILE:versionblock> --file-version "${arg_FILE_VERSION}")
  if(DEFINED arg_LANGUAGE)
    list(APPEND command --language ${arg_LANGUAGE})
  endif()
  if(DEFINED arg_CODE_PAGE)
    list(APPEND command --code-page ${arg_CODE_PAGE})
  endif()
  foreach(pair IN LISTS arg_STRINGS)
    list(APPEND command --string "${pair}")
  endforeach()
  if(arg_VALUE_LENGTH_IN_BYTES)
    list(APPEND command --value-length-in-bytes)
  endif()
  set(block ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.bin)
  if(WIN32)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    file(WRITE ${script} "1 16 \"${block}\"\n")
    add_custom_command(OUTPUT ${block}
      COMMAND ${command} --block ${block}
      DEPENDS versionblock
      COMMENT "Writing the version resource of ${target}"
      VERBATIM)
    set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${block})
    target_sources(${target} PRIVATE ${script})
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.c)
  add_custom_command(OUTPUT ${source} ${block}
    COMMAND ${command} --block ${block} --note-source ${source}
    DEPENDS versionblock
    COMMENT "Writing the version note of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
