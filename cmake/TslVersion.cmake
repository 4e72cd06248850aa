# Version resource of the suite's programs and libraries.
#
# tsl_embed_version(<target>
#     [FILE_DESCRIPTION text] [INTERNAL_NAME name] [ORIGINAL_FILENAME name] [COMMENTS text]
#     [TRANSLATIONS lang:cp ...]                    e.g. 1031:1252 2057:1252 (decimal or 0x..)
#     [STRINGS_<llll><cccc> Name=value ...])        per translation, hex as in
#                                                   "\StringFileInfo\040704e4\..."
# embeds the target's version block (fixed part, translation table, one string table per
# translation) in its ELF section ".tslversion". File and product version come from the
# project version, the file date is the build time. A later call for the same target
# replaces the arguments of an earlier one (tsl_add_program makes the first call), so a
# program folder may describe its program after creating it. Values cannot hold ";".
set(TSL_VERSION_COMPANY "Zelvant Datentechnik")
set(TSL_VERSION_PRODUCT "tessaline")

function(tsl_embed_version target)
  set_property(TARGET ${target} PROPERTY TSL_VERSION_ARGS "${ARGN}")
  get_property(deferred TARGET ${target} PROPERTY TSL_VERSION_DEFERRED)
  if(NOT deferred)
    set_property(TARGET ${target} PROPERTY TSL_VERSION_DEFERRED ON)
    # Generated once the folder's CMakeLists.txt is done, with the last arguments given.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tsl_version_generate [[${target}]])")
  endif()
endfunction()

# "1031" or "0x407" -> "0407"
function(_tsl_hex4 out value)
  math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 hex)
  string(TOLOWER "${hex}" hex)
  string(LENGTH "${hex}" len)
  if(len GREATER 4)
    message(FATAL_ERROR "tsl_embed_version: ${value} does not fit 16 bits")
  endif()
  while(len LESS 4)
    string(PREPEND hex "0")
    math(EXPR len "${len} + 1")
  endwhile()
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

function(_tsl_version_generate target)
  get_property(args TARGET ${target} PROPERTY TSL_VERSION_ARGS)
  set(one FILE_DESCRIPTION INTERNAL_NAME ORIGINAL_FILENAME COMMENTS)
  # The STRINGS_ keywords are named by the caller; find them before parsing.
  set(keys)
  foreach(a IN LISTS args)
    if(a MATCHES "^STRINGS_")
      string(TOLOWER "${a}" lower)
      if(NOT lower MATCHES "^strings_[0-9a-f]+$")
        message(FATAL_ERROR "tsl_embed_version(${target}): '${a}' is not STRINGS_<llll><cccc>")
      endif()
      list(APPEND keys ${a})
    endif()
  endforeach()
  cmake_parse_arguments(V "" "${one}" "TRANSLATIONS;${keys}" ${args})
  if(V_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tsl_embed_version(${target}): unexpected arguments ${V_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT V_TRANSLATIONS)
    set(V_TRANSLATIONS 1033:1200)
  endif()
  set(translations)
  foreach(t IN LISTS V_TRANSLATIONS)
    if(NOT t MATCHES "^(0x[0-9a-fA-F]+|[0-9]+):(0x[0-9a-fA-F]+|[0-9]+)$")
      message(FATAL_ERROR "tsl_embed_version(${target}): translation '${t}' is not language:codepage")
    endif()
    _tsl_hex4(lang ${CMAKE_MATCH_1})
    _tsl_hex4(cp ${CMAKE_MATCH_2})
    list(APPEND translations "${lang}${cp}")
  endforeach()
  foreach(k IN LISTS keys)
    string(TOLOWER "${k}" lower)
    string(SUBSTRING "${lower}" 8 -1 hex)
    if(NOT hex IN_LIST translations)
      message(FATAL_ERROR "tsl_embed_version(${target}): ${k} names no translation of TRANSLATIONS")
    endif()
    set(V_STRINGS_${hex} ${V_${k}})
  endforeach()

  if(NOT V_FILE_DESCRIPTION)
    set(V_FILE_DESCRIPTION ${target})
  endif()
  if(NOT V_INTERNAL_NAME)
    set(V_INTERNAL_NAME ${target})
  endif()
  if(NOT V_ORIGINAL_FILENAME)
    set(V_ORIGINAL_FILENAME "$<TARGET_FILE_NAME:${target}>")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(filetype 1)
  elseif(type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY")
    set(filetype 2)
  else()
    message(FATAL_ERROR "tsl_embed_version(${target}): a ${type} carries no version resource")
  endif()
  string(TIMESTAMP year "%Y" UTC)

  set(text "FILEVERSION ${PROJECT_VERSION}\nPRODUCTVERSION ${PROJECT_VERSION}\n")
  string(APPEND text "FILEFLAGS $<IF:$<CONFIG:Debug>,1,0>\nFILETYPE ${filetype}\n")
  foreach(t IN LISTS translations)
    string(SUBSTRING ${t} 0 4 lang)
    string(SUBSTRING ${t} 4 4 cp)
    set(prefix "STRING 0x${lang} 0x${cp}")
    string(APPEND text "TRANSLATION 0x${lang} 0x${cp}\n")
    foreach(entry
        "CompanyName=${TSL_VERSION_COMPANY}"
        "FileDescription=${V_FILE_DESCRIPTION}"
        "FileVersion=${PROJECT_VERSION}"
        "InternalName=${V_INTERNAL_NAME}"
        "LegalCopyright=Copyright (C) ${year} ${TSL_VERSION_COMPANY}"
        "OriginalFilename=${V_ORIGINAL_FILENAME}"
        "ProductName=${TSL_VERSION_PRODUCT}"
        "ProductVersion=${PROJECT_VERSION}")
      string(APPEND text "${prefix} ${entry}\n")
    endforeach()
    if(V_COMMENTS)
      string(APPEND text "${prefix} Comments=${V_COMMENTS}\n")
    endif()
    foreach(entry IN LISTS V_STRINGS_${t})
      if(NOT entry MATCHES "^[A-Za-z]+=")
        message(FATAL_ERROR "tsl_embed_version(${target}): '${entry}' is not Name=value")
      endif()
      string(APPEND text "${prefix} ${entry}\n")
    endforeach()
  endforeach()

  set(description ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.txt)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  file(GENERATE OUTPUT ${description} CONTENT "${text}")
  add_custom_command(OUTPUT ${source}
    COMMAND tslversiongen ${description} ${source}
    DEPENDS tslversiongen ${description}
    COMMENT "Version resource of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
