# --- the documentation and make bench's readers ---
# The commands README.md, docs/*.md and the man pages' examples show: the
# quick ones run against this tree's programs and fixtures, the long ones
# checked for their make targets, settings and options (plain tree only).
if(NOT SUITE_SANITIZE AND TARGET benchlog)
  add_test(NAME doc_commands
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/doc_commands.py ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/bin)
endif()

# make bench's readers of the programs' figures and contention, with the
# real benchlog on the fixtures (plain tree: they run no code of the
# sanitizers' interest).
if(NOT SUITE_SANITIZE AND TARGET benchlog)
  add_test(NAME bench_readers
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/bench_readers.sh ${CMAKE_SOURCE_DIR}/tools/bench
            ${CMAKE_BINARY_DIR}/bin ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/benchlog)
endif()
