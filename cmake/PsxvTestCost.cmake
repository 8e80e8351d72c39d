# Read by ctest after the discovered tests: the tests that run longest (their
# seconds in the slowest tree that runs them) start first, so that a run of a
# fresh tree, which has no timings of its own, ends on short tests rather than
# waiting on a long one started last. The other tests keep ctest's own order.
set(_psxv_costs
  "BiosDiff.EveryRoutineAgreesWithTheInterpreter" 130
  "OverlayCompile.EveryProgramRunsNativeFromItsCaptureAndMatchesTheInterpreter" 104
  "PresentPausedGamma.AScreenshotAfterAGammaChangeIsThePictureWithTheGamma" 98
  "WholeRoad.VramRowsDrawnSinceTheLastSnapshotAreSeenDirty" 95
  "PresentCaptureModes.HeadlessCapturesEqualTheHiddenWindowAt4By3HighResolution" 94
  "DebugOutsideProduct.NumbersAtTheEndsOfTheRangeAreAnswered" 90
  "PresentCaptureModes.HeadlessCapturesEqualTheHiddenWindowAt16By9HighResolution" 86
  "PresentCaptureModes.HeadlessCapturesEqualTheHiddenWindowAt4By3" 84
  "PresentCaptureModes.HeadlessCapturesEqualTheHiddenWindowAt16By9" 81
  "PresentCaptureModes.AMappedWindowShowsTheHeadlessCapture" 77
  "MouseAimWindow.CapturedMotionTurnsAndTiltsTheAimTheTitleStores" 74
  "PresentAaEnv.TheVariablesModeReachesThePicture" 71
  "PresentCaptureModes.TheDefaultHeadlessCaptureIsTheDisplayedArea" 64
  "SchedulerCrossCheck.EveryGuestProgramRunsTheSameUnderReferenceAndLazyStepping" 58
  "DiagReplies.GameOptionsAreSavedAndPutBackOnTheNextRun" 58
  "CharGeometryProduct.CharacterDepthReachesTheOpenGlRenderer" 54
  "PresentLookWindow.SideFillGammaAndScreenKindChangeTheWindowsPicture" 50
  "WholeRoad.SelfCheckOpensItsWindowsInAPlainRun" 46
  "PresentGlow.TheThreeDMaskCoversTheGteTrianglesAndNoSprite" 45
  "GlMovie24.TheRenderThreadIsTakenOnceForTheMovieAndTheFramesMatch" 44
  "ThreadFibers.TheDemoAndTheThreadGuestsEndWithStatusZeroOnBothSchedulers" 42
  "PresentSceneInputs.TheDepthInputHoldsEachThreeDPixelsScreenDepth" 42
  "SmoothLateProduct.AVanishedWorldTriangleIsDrawnBeforeTheTriangleThatCoversIt" 41
  "PresentGlow.AnHdReplacementGlowsAsThePrimitiveItReplaces" 40
  "SmoothLateProduct.DrawnUnderEverythingTheVanishedTriangleIsHidden" 39
  "SmoothTurnProduct.ATurnPassingNearTheCameraDrawsTheSubdividedSourceWhole" 37
  "Runtime/DebugOutside.Check/\"fingerprint\"" 36
  "SmoothTurnProduct.TheSameTurnClearOfTheCameraSpinsWithoutARebuild" 35
  "SmoothProduct.TheSwitchAloneGivesInBetweenFrames" 35
  "WideRecovery.AClampedCornerTriangleIsDrawnAndCountedOnlyUnderProjectionCorrection" 34
  "HdTexHashes.TrackingStateImageRoundTripsAndRefusesEveryFault" 34
  "WideDemo.TheRenderThreadDrawsTheSameWideFrameAtScale2" 32
  "WideDemo.TheHighResolutionWindowCapturesTheWholeWidePicture" 31
  "PresentGlow.TheDemoHasNothingThatGlows" 30
  "GlDemo.TheWindowUnderXvfbShowsTheDemo" 30
  "GlDemo.HighResolutionWindowFramesAreTheOutputSizeAndTheFullSurfacesPicture" 30
  "PresentGlow.OnlyAdditivePrimitivesGlow" 29
  "OverlayDemo.TheNextStartCompilesWhatTheFirstRunCapturedWhileItPlays" 29
  "MenuWindow.RenderThreadChosenInTheMenuSurvivesTheQuickRestarts" 29
  "FrameDiagnostics.TheFrameReportMeasuresTheBusySharesAndTheSwaps" 29
  "DiagReplies.EachReplyFollowsTheRun" 29
  "WindowPicture.QuickSavesAreTheDiscsOwnAndNotedInTheTitle" 28
  "WholeRoad.BuiltInBiosBootsTheDiscAndTheCaptureHoldsItsPicture" 27
  "StateCutDisc.EveryTenthFrameOfTheBootCutInTwoEndsAsTheWholeRun" 27
  "SmoothProduct.WithoutThePrecisionShadowTheReplySaysWhatIsNeeded" 27
  "SessionRun.PresentThreadFollowsTheTitleAndThePlayer" 26
  "PresentSceneInputs.ThePresetSeesTheGuestsProjection" 26
  "GlDemo.RenderThreadOnAndOffGiveTheSameVramEveryFrame" 26
  "PresentLiveScale.TheInternalResolutionChangesWithoutARestartAndKeepsThePicture" 24
  "PresentGlow.CopiesCarryTheGlowAndCpuTransfersDropIt" 23
  "LauncherToolchain.TheShippedGeneratorBuildsTheProductThatPlaysTheDemoNatively" 22
  "DebugOutsideProduct.HeadlessDiscRunAnswersAndQuits" 22
  "Product/DiagFamilies.Check/\"latency\"" 21
  "GlDemo.AWindowWithTheRenderThreadPresentsThereAndCapturesWhatItShows" 21
  "Runs/SessionOutsideProduct.Check/\"watchdog\"" 20
  "KernelSdk.TheStartupRunsFromADiscAndCountsThreeHundredBlanksInThreeHundredFrames" 20
  "HdProduct.DumpThenReplaceThroughTheBuiltInPlugin" 20
  "HdPartsProduct.ADrawOverTwoUploadsIsComposedFromBothReplacements" 20
  "PresentProduct.TheDemoInAWindowWithBloomReportsItsPresents" 19
  "GlPboUpload.BufferedRawUploadsGiveTheSameFrames" 19
  "Renderers/DisplayRingProduct.TheNewestFrameShowsTheDemosTriangles/\"PSX_RENDERER=opengl\"" 18
  "HdPackOutside.APackMissingForOneStartLoadsAgainWhenItIsBack" 18
  "StateCutProduct.BootCutsReplayInSyncWithTheWholeRun" 17
  "DiscChd.EveryCodecReadsAsChdmanExtractsIt" 17
  "HdProduct.SavedSlotKeepsTheHashesIniResidency" 16
  "HdProduct.DumpThenReplaceAtNativeResolution" 15
)
while(_psxv_costs)
  list(POP_FRONT _psxv_costs _name _cost)
  set_tests_properties("${_name}" PROPERTIES COST ${_cost})
endwhile()
