# Read by ctest after the discovered tests: the tests that measure wall-clock
# pacing or drive a live process against deadlines run with nothing beside them.
set_tests_properties(
    "SessionRun.WindowRunsAtTheGuestRateAndClosesCleanly"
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
