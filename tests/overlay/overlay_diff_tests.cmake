# Read by ctest after the discovered tests: the differential check compiles a
# game's units before it compares them, for minutes on a loaded machine; its
# limit is wider than the default five minutes so that load alone never fails it.
set_tests_properties(
    "Programs/OverlayDiff.EveryUnitCallComparedEqualsTheInterpreter/game3d"
    "Programs/OverlayDiff.AUnitWithOneInstructionChangedIsNamedWithItsEntryAndPc/game3d"
    "Programs/OverlayDiff.EveryUnitCallComparedEqualsTheInterpreter/heap_Og"
    "Programs/OverlayDiff.AUnitWithOneInstructionChangedIsNamedWithItsEntryAndPc/heap_Og"
    PROPERTIES TIMEOUT 900)
