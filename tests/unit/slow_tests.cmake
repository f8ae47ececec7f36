# The slowest unit tests, with their seconds on a 2-core machine, read by
# CTest after the discovered tests, so that a first run starts them first
# (as tests/programs/slow_tests.cmake does for the end-to-end tests).
set_tests_properties(TerminalExplorer.EveryOrderOfThreeCrossingEventsKeepsTheRules PROPERTIES COST 36)
set_tests_properties(TerminalExplorer.EveryOrderOfTwoEventsKeepsTheRules PROPERTIES COST 4)
