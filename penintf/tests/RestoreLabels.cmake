# Read by CTest after the test list of penintf_tests is discovered.
# gtest_discover_tests receives the labels "sanitize;tsan" from pl_add_test
# unescaped and writes them as "LABELS sanitize tsan", which keeps only the
# first label; the ThreadSanitizer run selects by the second. Set both again.
if(DEFINED penintf_tests_TESTS)
  set_tests_properties(${penintf_tests_TESTS} PROPERTIES LABELS "sanitize;tsan" TIMEOUT 120)
endif()
