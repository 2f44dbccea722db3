# --- the documentation ---
# The commands README.md, docs/*.md and the man pages' examples show: the
# quick ones run against this tree's programs and fixtures, the long ones
# checked for their make targets, settings and options (plain tree only).
if(NOT SUITE_SANITIZE AND TARGET benchlog)
  add_test(NAME doc_commands
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/doc_commands.py ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/bin)
endif()
