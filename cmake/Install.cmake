# What `make install` (cmake --install) lays out under the prefix, split into
# the two Debian packages' components:
#   suite64  the 64-bit programs, benchlog, their man pages and completions,
#            README, the JSON schema and docs/ (the amd64 package)
#   suite32  the 32-bit programs, sysreport, their man pages and
#            completions (the i386 package)
# No path belongs to both, so the two packages install side by side.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME suite64)
set(SUITE_DOC_DIR share/doc/${SUITE_PACKAGE_NAME})
set(SUITE_MAN_DIR share/man/man1)
set(SUITE_COMPLETION_DIR share/bash-completion/completions)

# Runs before every other install rule: the folders this install is about
# to make (missing under DESTDIR and the prefix) go into the manifest with a
# trailing slash, so make uninstall removes them again once they are empty
# and leaves alone the folders that were there before.
install(CODE "
  foreach(sub bin ${SUITE_MAN_DIR} ${SUITE_COMPLETION_DIR} ${SUITE_DOC_DIR}/docs share/cpumembench)
    set(dir \"\${CMAKE_INSTALL_PREFIX}/\${sub}\")
    while(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${dir}\" AND NOT \"\${dir}\" MATCHES \"^/*\$\")
      list(FIND CMAKE_INSTALL_MANIFEST_FILES \"\${dir}/\" known)
      if(known LESS 0)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${dir}/\")
      endif()
      get_filename_component(dir \"\${dir}\" DIRECTORY)
    endwhile()
  endforeach()" ALL_COMPONENTS)

# program -> man page source (docs/man/NAME.md) and word size.  The two
# builds of a benchmark share one page, rendered under each program's name.
set(suite_installed_programs
  hopscan32:hopscan:32      hopscan64:hopscan:64
  strider32:strider:32      strider64:strider:64
  addspeed32:addspeed:32    addspeed64:addspeed:64
  whetstone32:whetstone:32  whetstone64:whetstone:64
  sysreport:sysreport:32    benchlog:benchlog:64)

find_program(SUITE_PANDOC pandoc)
if(NOT SUITE_PANDOC)
  message(FATAL_ERROR "pandoc turns docs/man/*.md into man pages: install pandoc ('make deps' does)")
endif()

set(man_out ${CMAKE_BINARY_DIR}/man)
set(completion_out ${CMAKE_BINARY_DIR}/completions)
file(MAKE_DIRECTORY ${man_out} ${completion_out})
set(man_pages)
foreach(entry ${suite_installed_programs})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 page)
  list(GET entry 2 bits)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT suite${bits})

  string(TOUPPER ${program} title)
  add_custom_command(OUTPUT ${man_out}/${program}.1
    COMMAND ${SUITE_PANDOC} --standalone --from markdown-smart --to man
            --metadata title=${title} --metadata section=1
            --metadata "footer=${SUITE_PACKAGE_NAME} ${PROJECT_VERSION}"
            --metadata "header=${SUITE_PACKAGE_NAME} manual"
            --output ${man_out}/${program}.1 ${CMAKE_SOURCE_DIR}/docs/man/${page}.md
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.md
    COMMENT "Man page ${program}.1")
  list(APPEND man_pages ${man_out}/${program}.1)
  install(FILES ${man_out}/${program}.1 DESTINATION ${SUITE_MAN_DIR} COMPONENT suite${bits})

  # bash completion: benchlog's own script; the benchmark programs share one
  # script, installed once per package under its first program's name, the
  # others linked to it (bash-completion looks a script up by command name).
  if(program STREQUAL "benchlog")
    install(FILES completions/benchlog.bash DESTINATION ${SUITE_COMPLETION_DIR}
            RENAME benchlog COMPONENT suite64)
  elseif(NOT suite_completion_file_${bits})
    set(suite_completion_file_${bits} ${program})
    install(FILES ${SUITE_PROGRAMS_COMPLETION} DESTINATION ${SUITE_COMPLETION_DIR}
            RENAME ${program} COMPONENT suite${bits})
  else()
    # Made beside and renamed into place, so two configure runs of one
    # tree at once cannot trip over each other's link.
    string(RANDOM LENGTH 8 link_tmp)
    file(CREATE_LINK ${suite_completion_file_${bits}} ${completion_out}/.${program}.${link_tmp} SYMBOLIC)
    file(RENAME ${completion_out}/.${program}.${link_tmp} ${completion_out}/${program})
    install(FILES ${completion_out}/${program} DESTINATION ${SUITE_COMPLETION_DIR}
            COMPONENT suite${bits})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

# results-schema.md: the JSON schema and CSV sections of docs/results.md on
# their own, cut from it at configure time so the schema is written once.
file(READ ${CMAKE_SOURCE_DIR}/docs/results.md suite_readme)
string(FIND "${suite_readme}" "## JSON schema" suite_schema_start)
string(FIND "${suite_readme}" "## Plots" suite_schema_end)
if(suite_schema_start LESS 0 OR suite_schema_end LESS suite_schema_start)
  message(FATAL_ERROR "docs/results.md lacks its '## JSON schema' ... '## Plots' sections")
endif()
math(EXPR suite_schema_length "${suite_schema_end} - ${suite_schema_start}")
string(SUBSTRING "${suite_readme}" ${suite_schema_start} ${suite_schema_length} suite_schema)
file(WRITE ${CMAKE_BINARY_DIR}/doc/results-schema.md
  "# benchlog results: JSON schema and CSV columns\n\n"
  "`benchlog json` writes one JSON document of this form; `benchlog csv`\n"
  "writes the same figures as one table.\n\n${suite_schema}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/results.md)
install(FILES README.md ${CMAKE_BINARY_DIR}/doc/results-schema.md
        DESTINATION ${SUITE_DOC_DIR} COMPONENT suite64)
# The reference the README links to (docs/*.md and its pictures), in docs/
# beside it so that the links hold where it is installed.
file(GLOB suite_doc_pages ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png
     ${CMAKE_SOURCE_DIR}/docs/*.svg)
install(FILES ${suite_doc_pages} DESTINATION ${SUITE_DOC_DIR}/docs COMPONENT suite64)

# The build record the runner copies into each run's environment record
# (env.json): compiler, flags, version and commit of this build.  In
# share/cpumembench/ beside bin/, in the build tree as where installed.
string(TOUPPER "${CMAKE_BUILD_TYPE}" suite_build_type)
list(JOIN SUITE_COMMON_FLAGS " " suite_common_flags)
set(suite_word_flags "64-bit programs: -m64")
if("32" IN_LIST SUITE_BITS)
  list(JOIN SUITE_32_FLAGS " " suite_32_flags)
  string(APPEND suite_word_flags "; 32-bit programs: ${suite_32_flags}")
endif()
set(suite_sanitize_flags)
if(SUITE_SANITIZE)
  list(JOIN SUITE_SANITIZE_FLAGS " " suite_sanitize_flags)
endif()
string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${suite_build_type}} ${suite_common_flags} ${suite_sanitize_flags}" suite_flags)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/share/cpumembench/build-info CONTENT
"compiler=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER})
build_flags=${CMAKE_BUILD_TYPE}: ${suite_flags}; ${suite_word_flags}
suite_version=${PROJECT_VERSION}
suite_commit=${SUITE_GIT_COMMIT}
")

# The suite command (cpumembench run|quick|report) with run-suite, its
# library and the environment record's writer in share/cpumembench/: laid
# out so in the build tree as well, where build/bin/cpumembench runs too.
set(suite_command_files tools/run-suite tools/suite.sh tools/env-record)
set(suite_command_outputs ${CMAKE_BINARY_DIR}/bin/cpumembench)
set(suite_command_copies COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tools/cpumembench ${CMAKE_BINARY_DIR}/bin/cpumembench)
foreach(f ${suite_command_files})
  get_filename_component(name ${f} NAME)
  list(APPEND suite_command_outputs ${CMAKE_BINARY_DIR}/share/cpumembench/${name})
  list(APPEND suite_command_copies COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${f} ${CMAKE_BINARY_DIR}/share/cpumembench/${name})
endforeach()
list(TRANSFORM suite_command_files PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE suite_command_sources)
add_custom_command(OUTPUT ${suite_command_outputs}
  ${suite_command_copies}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/cpumembench ${suite_command_sources}
  COMMENT "The suite command in bin/ and share/cpumembench/")
add_custom_target(suite_command ALL DEPENDS ${suite_command_outputs})
install(PROGRAMS tools/cpumembench DESTINATION bin COMPONENT suite64)
install(PROGRAMS tools/run-suite tools/env-record DESTINATION share/cpumembench COMPONENT suite64)
install(FILES tools/suite.sh ${SUITE_PROGRAMS_SHELL} ${CMAKE_BINARY_DIR}/share/cpumembench/build-info
        DESTINATION share/cpumembench COMPONENT suite64)
install(FILES completions/cpumembench.bash DESTINATION ${SUITE_COMPLETION_DIR}
        RENAME cpumembench COMPONENT suite64)
add_custom_command(OUTPUT ${man_out}/cpumembench.1
  COMMAND ${SUITE_PANDOC} --standalone --from markdown-smart --to man
          --metadata title=CPUMEMBENCH --metadata section=1
          --metadata "footer=${SUITE_PACKAGE_NAME} ${PROJECT_VERSION}"
          --metadata "header=${SUITE_PACKAGE_NAME} manual"
          --output ${man_out}/cpumembench.1 ${CMAKE_SOURCE_DIR}/docs/man/cpumembench.md
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/cpumembench.md
  COMMENT "Man page cpumembench.1")
add_custom_target(suite_command_man ALL DEPENDS ${man_out}/cpumembench.1)
install(FILES ${man_out}/cpumembench.1 DESTINATION ${SUITE_MAN_DIR} COMPONENT suite64)
