# Read by ctest after the discovered tests: the tests that measure wall-clock
# pacing or drive a live process against deadlines run with nothing beside them.
set_tests_properties(
    "SessionRun.WindowRunsTheGuestAndClosesCleanly"
    "SessionRun.SoftExitSignalEndsTheSessionThroughItsTeardown"
    "SessionRun.CrashSignalWritesTheReportOnceAndEndsByTheSignal"
    "SioGuest.SaveKilledAtAnyMomentLeavesTheCardWhole"
    "AudioDevice.ToneThroughThePipeToTheDiskDriverHasNoDropout"
    "Runtime/DebugOutside.Check/\"protocol\""
    "Runtime/DebugOutside.Check/\"step\""
    "Runtime/DebugOutside.Check/\"press\""
    "Runtime/DebugOutside.Check/\"freeze\""
    "DebugOutsideProduct.HeadlessDiscRunAnswersAndQuits"
    PROPERTIES RUN_SERIAL TRUE)

# The routine-by-routine comparison runs for minutes on a loaded machine; its
# own limit is wider than the default five minutes so that load alone never fails it.
set_tests_properties("BiosDiff.EveryRoutineAgreesWithTheInterpreter" PROPERTIES TIMEOUT 900)

# The battery of every command at the ends of the range answers in some 11 s
# alone; beside a full load it takes minutes. Its own hang guard is 600 s (four
# times that sanitized); the test's limit stays above it.
set_tests_properties("DebugOutsideProduct.NumbersAtTheEndsOfTheRangeAreAnswered" PROPERTIES TIMEOUT 2500)
