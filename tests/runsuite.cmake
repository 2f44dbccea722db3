# --- run-suite and the completion ---
# The suite driver with stand-in programs, the environment record on
# made-up /proc and /sys trees and the package step with stand-in apt
# tools (once, in the plain tree: they run no code of this build), and
# benchlog's, the suite command's and the programs' completion against
# their --help.
if(NOT SUITE_SANITIZE)
  add_test(NAME run_suite
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_suite.sh ${CMAKE_SOURCE_DIR}/tools/run-suite ${SUITE_PROGRAMS_SHELL})
  add_test(NAME env_record
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/env_record.sh ${CMAKE_SOURCE_DIR}/tools/env-record)
  add_test(NAME cpumembench_command
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cpumembench_command.sh ${CMAKE_SOURCE_DIR}/tools/cpumembench
            ${CMAKE_SOURCE_DIR}/completions/cpumembench.bash)
  add_test(NAME ensure_packages
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/ensure_packages.sh ${CMAKE_SOURCE_DIR}/tools/ensure-packages)
  if(TARGET benchlog)
    add_test(NAME completion
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/completion.sh
              ${CMAKE_SOURCE_DIR}/completions/benchlog.bash $<TARGET_FILE:benchlog>)
  endif()
  # The programs' generated completion against each program's --help.
  add_test(NAME completion_programs
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/completion_programs.sh ${SUITE_PROGRAMS_COMPLETION}
            ${CMAKE_BINARY_DIR}/bin
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endif()
