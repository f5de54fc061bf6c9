# A short soak in the test suite: eight lines under random faults for ten
# seconds.  CI runs it for a minute (.ci/run), a user for as long as they like.
if(TARGET vurev-soak)
  add_test(NAME soak.brief COMMAND vurev-soak --seconds 10 --sample 2)
  set_tests_properties(soak.brief PROPERTIES LABELS soak TIMEOUT 120)
endif()
