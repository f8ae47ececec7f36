# The slowest of the end-to-end tests not labelled "wait", with their
# seconds on a 2-core machine, read by CTest after the discovered tests. It
# starts the costliest first (the "wait" tests, all slow, have their cost
# from CMakeLists.txt), so that none is left to run alone at the end. After
# a first run CTest keeps its own figures (Testing/Temporary/
# CTestCostData.txt); these order the first. A name that no longer exists
# is passed over.
set_tests_properties(FaultInjectionTest.AlarmFromElsewhereAtEveryCallOfTheTimedReadEndsTheRun PROPERTIES COST 9)
set_tests_properties(FaultInjectionTest.ContinueWhileTheRunPutsBackForAStopIsNotLost PROPERTIES COST 6)
set_tests_properties(EndToEndTest.RunsWritingOneOutfileTogetherLeaveOneWholeNotice TerminalTest.RunsStartedTogetherTakeTurns
                     PROPERTIES COST 4)
set_tests_properties(JobControlTest.RunsStoppedTogetherAndContinuedInTheBackgroundWritePlainText
                     FaultInjectionTest.InterruptedSettingsAndStatusCallsAreMadeAgain PROPERTIES COST 2)
