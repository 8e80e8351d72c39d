# The sanitized trees compile in batches (CMAKE_UNITY_BUILD, set by their
# presets): most of a file's compile is the headers it shares with its
# neighbours, and those trees are compiled from nothing on every CI run.
# The files below stay alone (a file whose names clash with a new neighbour's
# joins them). Generated sources stay alone too: they are large already and
# each would hold up a batch.
set(psxv_unity_alone
  # Its compile-time rings are most of a minute of constant evaluation:
  # alone it holds up no batch.
  runtime/src/devices/spu_trace.cpp
  # These define macros of their own and leave them defined, or define one
  # that must come before every header they read.
  runtime/src/debug/server/debug_commands.cpp
  runtime/src/platform/plat_fiber.cpp
  runtime/src/enhance/hdtex/hdtex_names.cpp
  runtime/src/gpu/render_ring.cpp
  runtime/src/netplay/netplay_inert.cpp
  launcher/platform/launcher_gl.cpp
  launcher/console_binds/console_pads.cpp
  tools/psxv-dev/run_exe_bios.cpp
  tools/psxv-dev/cmd_bios.cpp
  tests/launcher/app/test_play_road.cpp
  # File-local names that clash with a neighbour's, or that a neighbour's
  # using-directive or the window system's macros make ambiguous.
  launcher/console_binds/genesis_binds.cpp
  launcher/console_binds/n64_binds.cpp
  launcher/console_binds/nes_binds.cpp
  launcher/console_pages/snes_pages.cpp
  launcher/input/launcher_binds.cpp
  launcher/input/launcher_binds_consoles.cpp
  launcher/input/launcher_pad_store.cpp
  launcher/screens/launcher_game_panel.cpp
  launcher/screens/launcher_main_screen.cpp
  launcher/screens/launcher_mod_options.cpp
  launcher/settings/launcher_psx_settings.cpp
  launcher/settings/launcher_settings_rows.cpp
  runtime/src/debug/traces/debug_event_ring.cpp
  runtime/src/debug/traces/latency_ring.cpp
  runtime/src/devices/mdec_pipe.cpp
  runtime/src/enhance/hdtex/hdtex_hashes_match.cpp
  runtime/src/enhance/hdtex/hdtex_hashes_track.cpp
  runtime/src/enhance/hdtex/hdtex_repl_track.cpp
  runtime/src/enhance/modules/gm_camera.cpp
  runtime/src/enhance/modules/gm_char_geom.cpp
  runtime/src/enhance/modules/gm_distant.cpp
  runtime/src/enhance/modules/gm_mouse_aim.cpp
  runtime/src/enhance/modules/gm_right_stick.cpp
  runtime/src/enhance/smooth/sm_command.cpp
  runtime/src/enhance/smooth/sm_render.cpp
  runtime/src/enhance/widescreen/ws_bg2d_sites.cpp
  runtime/src/enhance/widescreen/ws_cull_sites.cpp
  runtime/src/enhance/widescreen/ws_module_widescreen.cpp
  runtime/src/enhance/widescreen/ws_near_subdiv.cpp
  runtime/src/enhance/widescreen/ws_tag_query.cpp
  runtime/src/gpu/gpu_decode_ws.cpp
  runtime/src/gte/pgxp_gte.cpp
  runtime/src/gte/pgxp_native.cpp
  runtime/src/gte/pgxp_query.cpp
  runtime/src/host/platform/plat_display.cpp
  runtime/src/host/session.cpp
  runtime/src/mods/runtime/mod_plugin_dispatch.cpp
  runtime/src/netplay/host_gate.cpp
  runtime/src/netplay/netplay_texts.cpp
  runtime/src/overlay/capture.cpp
  runtime/src/overlay/codegen_generate.cpp
  runtime/src/overlay/codegen_host.cpp
  runtime/src/overlay/codegen_tc_cache.cpp
  runtime/src/overlay/codegen_toolchain.cpp
  runtime/src/present/dynres/dynres_rt.cpp
  runtime/src/present/frame/present_telemetry.cpp
  runtime/src/present/opengl/gl_present_post.cpp
  runtime/src/present/opengl/gl_rth_report.cpp
  runtime/src/present/postfx/postfx_masks.cpp
  runtime/src/state/replay_session.cpp
  runtime/src/state/rewind.cpp
  runtime/src/state/savestate_menu.cpp
  runtime/src/state/savestate_slots.cpp
  tests/bios/bench_kernel_heap.cpp
  tests/bios/bench_rom2_cdfs.cpp
  tests/core/bench_service.cpp
  tests/debug/commands/test_sources_product.cpp
  tests/devices/test_mdec.cpp
  tests/devices/test_memcard_outside.cpp
  tests/devices/test_sio_guest.cpp
  tests/enhance/hdtex/test_hdtex_outside.cpp
  tests/enhance/hdtex/test_hdtex_repl.cpp
  tests/host/startup/test_startup_run.cpp
  tests/overlay/test_codegen_setup.cpp
  tests/overlay/test_outside_files.cpp
  tests/overlay/test_overlay_compile.cpp
  tests/state/old_format/irq_old.cpp
  tests/state/old_format/spu_old.cpp
  tests/state/test_replay_session.cpp
  tools/psxv-dev/cmd_disc.cpp
  tools/psxv-dev/cmd_gp0run.cpp
  tools/psxv-dev/cmd_mdec.cpp
  tools/psxv-dev/cmd_memcard.cpp
  tools/psxv-dev/cmd_mods.cpp
  tools/psxv-dev/cmd_run_exe.cpp
  tools/psxv-dev/run_exe_selfcheck.cpp
  tools/psxv-dev/run_exe_wav.cpp
)

function(psxv_unity_skip_in dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(_srcs ${_t} SOURCES)
    foreach(_s ${_srcs})
      if(_s MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(_abs ${_s} ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
      string(FIND "${_abs}" "${CMAKE_BINARY_DIR}/" _generated)
      if(_rel IN_LIST psxv_unity_alone OR _generated EQUAL 0)
        set_source_files_properties(${_abs} TARGET_DIRECTORY ${_t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subs})
    psxv_unity_skip_in(${_sub})
  endforeach()
endfunction()

psxv_unity_skip_in(${CMAKE_SOURCE_DIR})
