# Read by ctest after the discovered tests: the differential check and the
# warm-start runs compile a game's units before they compare them, for minutes
# on a loaded machine; their limit is wider than the default five minutes so
# that load alone never fails them.
set_tests_properties(
    "Programs/OverlayDiff.EveryUnitCallComparedEqualsTheInterpreter/game3d"
    "Programs/OverlayDiff.AUnitWithOneInstructionChangedIsNamedWithItsEntryAndPc/game3d"
    "Programs/OverlayDiff.EveryUnitCallComparedEqualsTheInterpreter/heap_Og"
    "Programs/OverlayDiff.AUnitWithOneInstructionChangedIsNamedWithItsEntryAndPc/heap_Og"
    "Programs/OverlayDiff.EveryUnitCallComparedEqualsTheInterpreter/switch_O2"
    PROPERTIES TIMEOUT 900)
foreach(_program ov_irqdisp_O0 ov_irqdisp_Og ov_heap_O0 ov_heap_Og ov_clock_O0 ov_clock_Og ov_switch_O2
    game3d_clock_O0 game3d_clock_Og ov_costs_O0 ov_costs_Og)
  # A program name is its parameter, which the discovered name carries after it.
  set_tests_properties("Programs/OverlayGames.WarmCacheStartsRunToTheEndAsInterpreted/${_program}  # GetParam() = \"${_program}\""
      PROPERTIES TIMEOUT 1200)
endforeach()
