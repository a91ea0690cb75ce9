# The framework library ships no test code: none of its exported symbols belongs to the testing
# library (scripted views), and it exports its own interface only (symbols marked VXF_API).
execute_process(COMMAND nm -DC --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]*(Scripted|testing::|GTest|gtest)[^\n]*" test_symbols "${out}")
if(test_symbols)
  message(FATAL_ERROR "Test code in the product library:\n${test_symbols}")
endif()
# Internals stay hidden: the operations' helpers and jobs are not part of the interface.
string(REGEX MATCHALL "[^\n]*(EncryptJob|DecryptJob|anonymous namespace)[^\n]*" internals "${out}")
if(internals)
  message(FATAL_ERROR "Internals exported:\n${internals}")
endif()
string(REGEX MATCHALL " [TDBR] encryptFiles" interface "${out}")
if(NOT interface)
  message(FATAL_ERROR "encryptFiles is not exported: is the export mark missing?")
endif()
