# The 32-bit programs on an emulated processor without SSE (qemu user mode).
if("32" IN_LIST SUITE_BITS)
  set(baseline_programs "")
  foreach(program sysreport whetstone32 hopscan32 strider32 addspeed32)
    if(TARGET ${program})
      list(APPEND baseline_programs "${program}=$<TARGET_FILE:${program}>")
    endif()
  endforeach()
  add_test(NAME baseline32_qemu
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/baseline32_qemu.sh ${baseline_programs})
  set_tests_properties(baseline32_qemu PROPERTIES TIMEOUT 300)
endif()
