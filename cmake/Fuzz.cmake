# dudiruviz_add_fuzz_target(<name> <source>...): a libFuzzer program built from the sources given, in
# bin/ with the others. Only with DUDIRUVIZ_FUZZ on, where everything is already compiled with the fuzzer's
# coverage and the sanitizers; this adds libFuzzer's own main. The caller links what the target drives.
# tests/run-fuzz lists the targets it runs, each with its corpus.
function(dudiruviz_add_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
