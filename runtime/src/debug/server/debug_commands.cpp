// The command table: every name the debug server answers, in its fixed
// order. Families whose machine part is not built answer "not implemented".
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_internal.h"

// Each handler here has the same shape because the table stores it as a plain function pointer:
// the request's id comes first and its raw text follows as line. Nothing is returned, so a handler
// reports a refusal or failure in a reply line, as dbg_error does with the id, ok false and an
// error text. The declarations stand outside any namespace, and a definition has to do the same to
// be the function named here.
void handle_audio_events(uint32_t id, const char* line);
// This list and the table are ordered independently: handle_audio_events is declared before this
// one, yet the audio_wav row comes first. A client that walks the commands by index sees the
// table's order, so declarations can move freely while rows cannot.
void handle_audio_wav(uint32_t id, const char* line);
// The parameter types are part of a C++ function's linked name. A definition that takes an int id
// instead would be a different overload, and the row pointing at this declaration would stay
// unresolved at link time.
void handle_bios_info(uint32_t id, const char* line);
void handle_guest_tty_dump(uint32_t id, const char* line);
// For a handler that reads optional numbers from line, dbg_int_arg gives its default when the key
// is absent and also when the value is malformed. The two cases differ in dbg_field_error: a
// malformed value leaves it non-null, with the first bad field named in it.
void handle_hle_dump(uint32_t id, const char* line);
void handle_imask_trace(uint32_t id, const char* line);
void handle_istat_trace(uint32_t id, const char* line);
void handle_bioscall_dump(uint32_t id, const char* line);
void handle_call_focus_dump(uint32_t id, const char* line);
void handle_call_focus_reset(uint32_t id, const char* line);
void handle_call_focus_stats(uint32_t id, const char* line);
void handle_capture_freeze(uint32_t id, const char* line);
void handle_card_buffer_dump(uint32_t id, const char* line);
void handle_card_handoff(uint32_t id, const char* line);
void handle_cd_overwrite(uint32_t id, const char* line);
void handle_cd_read_log(uint32_t id, const char* line);
void handle_cdrom_bursts(uint32_t id, const char* line);
// This command's name is the beginning of cdrom_command_history_clear. The lookup compares both
// strings up to their closing zero, so the order of such a pair in the table does not decide which
// one is found.
void handle_cdrom_command_history(uint32_t id, const char* line);
void handle_cdrom_command_history_clear(uint32_t id, const char* line);
void handle_cdrom_instant_rate(uint32_t id, const char* line);
void handle_cdrom_sector_dump(uint32_t id, const char* line);
void handle_cdrom_sector_history(uint32_t id, const char* line);
void handle_cdrom_sector_history_clear(uint32_t id, const char* line);
void handle_cdrom_state(uint32_t id, const char* line);
void handle_cdrom_timing(uint32_t id, const char* line);
void handle_cdrom_trace_clear(uint32_t id, const char* line);
void handle_cdrom_trace_dump(uint32_t id, const char* line);
void handle_ce_profile(uint32_t id, const char* line);
void handle_clear_input(uint32_t id, const char* line);
void handle_continue(uint32_t id, const char* line);
void handle_cyc_watch(uint32_t id, const char* line);
void handle_cyc_watch_clear(uint32_t id, const char* line);
void handle_cyc_watch_dump(uint32_t id, const char* line);
void handle_cycles_to_next_event(uint32_t id, const char* line);
void handle_data_shards(uint32_t id, const char* line);
void handle_dirty_break_clear(uint32_t id, const char* line);
void handle_dirty_break_range(uint32_t id, const char* line);
void handle_dirty_break_state(uint32_t id, const char* line);
void handle_dispatch_check(uint32_t id, const char* line);
void handle_dispatch_stats(uint32_t id, const char* line);
void handle_overlay_loader_status(uint32_t id, const char* line);
void handle_overlay_fp_dump(uint32_t id, const char* line);
void handle_overlay_capture_dump(uint32_t id, const char* line);
void handle_autocompile_status(uint32_t id, const char* line);
void handle_autocompile_run(uint32_t id, const char* line);
void handle_dispatch_tail(uint32_t id, const char* line);
void handle_dma_cdrom_history(uint32_t id, const char* line);
void handle_dma_state(uint32_t id, const char* line);
void handle_dma_trace_clear(uint32_t id, const char* line);
void handle_dma_trace_dump(uint32_t id, const char* line);
void handle_dump_buffer(uint32_t id, const char* line);
void handle_first_failure(uint32_t id, const char* line);
// The argument helpers find a key by its first quoted occurrence anywhere in line. In
// {"a":"frame","frame":7} the value is met before the key, so a key read with them has to differ
// from quoted text that can stand ahead of it, such as a command name.
void handle_frame(uint32_t id, const char* line);
void handle_frame_fingerprint(uint32_t id, const char* line);
void handle_frame_trace(uint32_t id, const char* line);
void handle_gcp_ring(uint32_t id, const char* line);
void handle_frame_range(uint32_t id, const char* line);
void handle_frame_timeseries(uint32_t id, const char* line);
void handle_freeze_check(uint32_t id, const char* line);
void handle_get_frame(uint32_t id, const char* line);
void handle_gl_fbo_peek(uint32_t id, const char* line);
void handle_gl_sampler_audit(uint32_t id, const char* line);
void handle_get_registers(uint32_t id, const char* line);
void handle_get_snapshots(uint32_t id, const char* line);
void handle_gp1_dump(uint32_t id, const char* line);
void handle_gpu_state(uint32_t id, const char* line);
void handle_history(uint32_t id, const char* line);
void handle_host_osd_shot(uint32_t id, const char* line);
void handle_idle_skip(uint32_t id, const char* line);
void handle_lockstep(uint32_t id, const char* line);
void handle_lockstep_func(uint32_t id, const char* line);
void handle_xprobe(uint32_t id, const char* line);
void handle_xprobe_arm(uint32_t id, const char* line);
void handle_xprobe_watch(uint32_t id, const char* line);
void handle_segment_misses(uint32_t id, const char* line);
void handle_unknown_dispatch_log(uint32_t id, const char* line);
void handle_input_route_append(uint32_t id, const char* line);
void handle_input_route_clear(uint32_t id, const char* line);
void handle_input_route_start(uint32_t id, const char* line);
void handle_input_route_status(uint32_t id, const char* line);
void handle_input_route_stop(uint32_t id, const char* line);
void handle_input_schedule_status(uint32_t id, const char* line);
void handle_irq_state(uint32_t id, const char* line);
void handle_mc_status(uint32_t id, const char* line);
void handle_mem_words(uint32_t id, const char* line);
void handle_mmio_clear(uint32_t id, const char* line);
void handle_mmio_dump(uint32_t id, const char* line);
void handle_overlay_image(uint32_t id, const char* line);
void handle_overlay_status(uint32_t id, const char* line);
void handle_pace_state(uint32_t id, const char* line);
void handle_pad_status(uint32_t id, const char* line);
void handle_pause(uint32_t id, const char* line);
void handle_ping(uint32_t id, const char* line);
// Clients reach this handler as screenshot; no row is called present_screenshot, so a request with
// that name finds nothing. The present_shot, screenshot_file and screenshot_hires rows lead to
// handlers of their own, and a change here does not touch them.
void handle_present_screenshot(uint32_t id, const char* line);
void handle_present_shot(uint32_t id, const char* line);
void handle_present_shot_seq(uint32_t id, const char* line);
void handle_post_shader(uint32_t id, const char* line);
void handle_post_aa(uint32_t id, const char* line);
void handle_bloom(uint32_t id, const char* line);
void handle_fmv_filter(uint32_t id, const char* line);
void handle_press(uint32_t id, const char* line);
void handle_quit(uint32_t id, const char* line);
void handle_read_frame_ram(uint32_t id, const char* line);
// Two rows lead here, read_ram and dump_ram. The matched name is not passed as an argument, so
// both behave as one command, and a change for one of them changes the other unless it gets a
// separate handler.
void handle_read_ram(uint32_t id, const char* line);
void handle_record_frame(uint32_t id, const char* line);
void handle_record_frame_dump(uint32_t id, const char* line);
void handle_record_reads_dump(uint32_t id, const char* line);
void handle_rewind_status(uint32_t id, const char* line);
void handle_rtrace_arm(uint32_t id, const char* line);
void handle_rtrace_clear(uint32_t id, const char* line);
void handle_rtrace_dump(uint32_t id, const char* line);
void handle_rtrace_ranges(uint32_t id, const char* line);
void handle_rtrace_stats(uint32_t id, const char* line);
void handle_run_to_frame(uint32_t id, const char* line);
void handle_screenshot_file(uint32_t id, const char* line);
void handle_screenshot_hires(uint32_t id, const char* line);
void handle_screenshot_wide_hires(uint32_t id, const char* line);
void handle_set_input(uint32_t id, const char* line);
void handle_set_snapshot(uint32_t id, const char* line);
void handle_sio_arm_audit(uint32_t id, const char* line);
void handle_sio_burst_stats(uint32_t id, const char* line);
void handle_sio_state(uint32_t id, const char* line);
void handle_spu_events(uint32_t id, const char* line);
void handle_spu_events_reset(uint32_t id, const char* line);
void handle_d44_ring(uint32_t id, const char* line);
void handle_irqctx_ring(uint32_t id, const char* line);
void handle_irq_exc_stats(uint32_t id, const char* line);
void handle_dma_hold_stats(uint32_t id, const char* line);
void handle_pgxp_hook_stats(uint32_t id, const char* line);
void handle_dma_hold_ring(uint32_t id, const char* line);
void handle_sp_ring(uint32_t id, const char* line);
void handle_disp_ring(uint32_t id, const char* line);
void handle_savestate(uint32_t id, const char* line);
void handle_savestate_status(uint32_t id, const char* line);
void handle_snapshot_status(uint32_t id, const char* line);
void handle_card_mgr_trace(uint32_t id, const char* line);
void handle_card_mgr_clear(uint32_t id, const char* line);
void handle_card_txn_dump(uint32_t id, const char* line);
void handle_wtrace_boot_summary(uint32_t id, const char* line);
void handle_spu_status(uint32_t id, const char* line);
void handle_spu_voices(uint32_t id, const char* line);
void handle_spu_ram(uint32_t id, const char* line);
void handle_starv_ring(uint32_t id, const char* line);
void handle_step(uint32_t id, const char* line);
void handle_timers_state(uint32_t id, const char* line);
void handle_turbo(uint32_t id, const char* line);
void handle_turbo_state(uint32_t id, const char* line);
void handle_unwatch(uint32_t id, const char* line);
void handle_vblank_rate(uint32_t id, const char* line);
void handle_vsync_query_hle(uint32_t id, const char* line);
void handle_warm_cd_route(uint32_t id, const char* line);
void handle_watch(uint32_t id, const char* line);
void handle_wide_full(uint32_t id, const char* line);
void handle_hd_textures(uint32_t id, const char* line);
void handle_kw1_scene(uint32_t id, const char* line);
void handle_kw1_camera(uint32_t id, const char* line);
void handle_kw1_right_stick_camera(uint32_t id, const char* line);
void handle_kw1_char(uint32_t id, const char* line);
void handle_kw1_dc(uint32_t id, const char* line);
void handle_kw1_mouse_aim(uint32_t id, const char* line);
void handle_mod_cmd(uint32_t id, const char* line);
void handle_hd_uploads(uint32_t id, const char* line);
void handle_fmv_hd(uint32_t id, const char* line);
void handle_ws_aspect_cone_site(uint32_t id, const char* line);
void handle_ws_margin(uint32_t id, const char* line);
void handle_ws_hud_mode(uint32_t id, const char* line);
void handle_ws_tag_stats(uint32_t id, const char* line);
void handle_ws_aspect(uint32_t id, const char* line);
void handle_ws_nw(uint32_t id, const char* line);
void handle_ws_backdrop_ring(uint32_t id, const char* line);
void handle_ws_ui_groups(uint32_t id, const char* line);
void handle_ws_backdrop_margin(uint32_t id, const char* line);
void handle_ws_backdrop_stretch(uint32_t id, const char* line);
void handle_ws_dbg_stretch(uint32_t id, const char* line);
void handle_ws_far_threshold(uint32_t id, const char* line);
void handle_ws_dome(uint32_t id, const char* line);
void handle_ws_dome_probe(uint32_t id, const char* line);
void handle_ws_census(uint32_t id, const char* line);
void handle_vrl7_freshfix(uint32_t id, const char* line);
void handle_wide_shot(uint32_t id, const char* line);
void handle_write_bulk(uint32_t id, const char* line);
void handle_write_ram(uint32_t id, const char* line);
// Answers both wtrace_arm and wtrace_add. The same doubling holds for wtrace_disarm with
// wtrace_del and for wtrace_reset with wtrace_clear, so each of these three handlers has to keep
// two names working.
void handle_wtrace_add(uint32_t id, const char* line);
void handle_wtrace_all_dump(uint32_t id, const char* line);
void handle_wtrace_all_reset(uint32_t id, const char* line);
void handle_wtrace_all_stats(uint32_t id, const char* line);
// The row for this handler is called wtrace_boot_reset, and there is no wtrace_boot_clear command.
// Unlike wtrace_clear it has one name only.
void handle_wtrace_boot_clear(uint32_t id, const char* line);
void handle_wtrace_boot_dump(uint32_t id, const char* line);
void handle_wtrace_boot_stats(uint32_t id, const char* line);
void handle_wtrace_clear(uint32_t id, const char* line);
void handle_wtrace_del(uint32_t id, const char* line);
// A handler of its own, not a further name for handle_wtrace_del.
void handle_wtrace_disarm_all(uint32_t id, const char* line);
void handle_wtrace_dump(uint32_t id, const char* line);
// This and handle_wtrace_ranges differ by one letter and have the same type. Swapping them in the
// table would still compile, so the pairing of name and handler has to be checked by eye.
void handle_wtrace_range(uint32_t id, const char* line);
void handle_wtrace_ranges(uint32_t id, const char* line);
void handle_wtrace_stats(uint32_t id, const char* line);
void handle_wtrace_trans_dump(uint32_t id, const char* line);
void handle_wtrace_trans_reset(uint32_t id, const char* line);
void handle_wtrace_trans_stats(uint32_t id, const char* line);
void handle_pc_probe_arm(uint32_t id, const char* line);
void handle_pc_probe_dump(uint32_t id, const char* line);
void handle_pc_probe_clear(uint32_t id, const char* line);
void handle_fntrace_arm(uint32_t id, const char* line);
void handle_fntrace_arm_clear(uint32_t id, const char* line);
void handle_fntrace_armed(uint32_t id, const char* line);
void handle_fntrace_clear(uint32_t id, const char* line);
void handle_fntrace_dump(uint32_t id, const char* line);
void handle_fn_filter(uint32_t id, const char* line);
void handle_fn_disable(uint32_t id, const char* line);
void handle_fn_clear(uint32_t id, const char* line);
void handle_fn_stats(uint32_t id, const char* line);
void handle_fn_entry_dump(uint32_t id, const char* line);
void handle_fn_entry_tail(uint32_t id, const char* line);
void handle_fn_exit_dump(uint32_t id, const char* line);
// Its row opens the table, so debug_command_at(0) returns phase_profile.
void handle_phase_profile(uint32_t id, const char* line);
void handle_phase_hot(uint32_t id, const char* line);
void handle_host_profile(uint32_t id, const char* line);
void handle_hr_profile_dump(uint32_t id, const char* line);
void handle_event_ring_dump(uint32_t id, const char* line);
void handle_event_ring_tail(uint32_t id, const char* line);
void handle_event_ring_clear(uint32_t id, const char* line);
void handle_card_read_summary(uint32_t id, const char* line);
void handle_card_read_summary_reset(uint32_t id, const char* line);
void handle_card_data_writes(uint32_t id, const char* line);
void handle_card_data_writes_reset(uint32_t id, const char* line);
void handle_latency(uint32_t id, const char* line);
void handle_parity_dump(uint32_t id, const char* line);
void handle_parity_ctl(uint32_t id, const char* line);
void handle_devtrace_dump(uint32_t id, const char* line);
void handle_devtrace_ctl(uint32_t id, const char* line);
void handle_dirty_ram_stats(uint32_t id, const char* line);
void handle_dirty_ram_unsupported(uint32_t id, const char* line);
void handle_dirty_block_log(uint32_t id, const char* line);
void handle_dirty_flow_log(uint32_t id, const char* line);
void handle_dirty_insn_log(uint32_t id, const char* line);
void handle_dirty_insn_dump_file(uint32_t id, const char* line);
void handle_dirty_block_dump_file(uint32_t id, const char* line);
void handle_dirty_insn_gate(uint32_t id, const char* line);
void handle_overlay_dump(uint32_t id, const char* line);
void handle_insn_freeze(uint32_t id, const char* line);
void handle_insn_freeze_status(uint32_t id, const char* line);
void handle_insn_freeze_target(uint32_t id, const char* line);
// Its row is not next to the other insn_freeze rows: s3_smear_watch and callret_watch stand
// between them. Neighbouring indices are therefore no guide to which commands belong together, and
// moving rows to group them would change the indices clients see.
void handle_insn_freeze_snapshot(uint32_t id, const char* line);
void handle_s3_smear_watch(uint32_t id, const char* line);
void handle_ra_load_watch(uint32_t id, const char* line);
void handle_callret_watch(uint32_t id, const char* line);
void handle_thread_ctx_ring(uint32_t id, const char* line);
void handle_evcb_snapshot(uint32_t id, const char* line);
void handle_restore_trace(uint32_t id, const char* line);
void handle_restore_trace_window(uint32_t id, const char* line);
void handle_thread_trace(uint32_t id, const char* line);
void handle_sreg_trace_dump(uint32_t id, const char* line);
void handle_sreg_trace_find(uint32_t id, const char* line);
void handle_sreg_trace_stats(uint32_t id, const char* line);
void handle_probe_trace(uint32_t id, const char* line);
void handle_evcb_walk_dump(uint32_t id, const char* line);
void handle_evcb_walk_stats(uint32_t id, const char* line);
// One handler stands behind four names: restore_trace_clear, thread_trace_clear, sreg_trace_clear
// and probe_clear. No row carries the handler's own name. Work added here runs for all four, so an
// effect meant for just one of them needs its own handler and a changed row.
void handle_kernel_trace_clear(uint32_t id, const char* line);
void handle_sio_trace(uint32_t id, const char* line);
void handle_sio_trace_window(uint32_t id, const char* line);
void handle_sio_irq_dump(uint32_t id, const char* line);
void handle_sio_irq_window(uint32_t id, const char* line);
void handle_card_trace_dump(uint32_t id, const char* line);
// Serves both sio_pc_trace and sio_ctrl_reg_trace, while handle_sio_empty_window below serves the
// two matching window names. The sio_trace and sio_trace_window rows do not come here; they have
// their own handlers.
void handle_sio_empty_trace(uint32_t id, const char* line);
void handle_sio_empty_window(uint32_t id, const char* line);
void handle_chain_trace(uint32_t id, const char* line);
// The third sio_ctrl_reg name has a handler to itself, although the trace and window names share
// theirs with sio_pc.
void handle_sio_ctrl_reg_clear(uint32_t id, const char* line);
void handle_mdec_state(uint32_t id, const char* line);
void handle_mdec_trace(uint32_t id, const char* line);
void handle_mdec_trace_clear(uint32_t id, const char* line);
void handle_fmv_state(uint32_t id, const char* line);
void handle_cdrom_timing_dump(uint32_t id, const char* line);
void handle_a0_history(uint32_t id, const char* line);
void handle_c0_history(uint32_t id, const char* line);
void handle_gte_state(uint32_t id, const char* line);
void handle_gte_ring_dump(uint32_t id, const char* line);
void handle_gte_intpl_dump(uint32_t id, const char* line);
void handle_gte_frame_stats(uint32_t id, const char* line);
void handle_gte_latch_dump(uint32_t id, const char* line);
void handle_host_span_ring(uint32_t id, const char* line);
void handle_frame_wall_ring(uint32_t id, const char* line);
void handle_frame_queue(uint32_t id, const char* line);
void handle_vk_perf(uint32_t id, const char* line);
void handle_mod_counters(uint32_t id, const char* line);
void handle_host_launch_timings(uint32_t id, const char* line);
void handle_resident_status(uint32_t id, const char* line);
void handle_resident_events(uint32_t id, const char* line);
void handle_netplay_status(uint32_t id, const char* line);
void handle_overlay_candidates(uint32_t id, const char* line);
void handle_overlay_static_entries(uint32_t id, const char* line);
void handle_overlay_native_ring(uint32_t id, const char* line);
// On and off are two commands with two handlers here, and the same holds for overlay_diff and
// overlay_native. Renaming or removing one row leaves its counterpart in place, so the pair has to
// be changed together.
void handle_overlay_irq_suppress_on(uint32_t id, const char* line);
void handle_overlay_irq_suppress_off(uint32_t id, const char* line);
void handle_overlay_irq_ratelimit(uint32_t id, const char* line);
void handle_overlay_native_event_granularity(uint32_t id, const char* line);
void handle_overlay_diff_on(uint32_t id, const char* line);
void handle_overlay_diff_off(uint32_t id, const char* line);
void handle_overlay_shadow_dump(uint32_t id, const char* line);
void handle_overlay_shadow_detail(uint32_t id, const char* line);
void handle_overlay_native_on(uint32_t id, const char* line);
void handle_overlay_native_off(uint32_t id, const char* line);
void handle_overlay_native_block(uint32_t id, const char* line);
void handle_overlay_cps_probe(uint32_t id, const char* line);
void handle_overlay_rescan(uint32_t id, const char* line);
void handle_render_thread(uint32_t id, const char* line);
void handle_frame_gen(uint32_t id, const char* line);
void handle_kernel_bless(uint32_t id, const char* line);
void handle_perf(uint32_t id, const char* line);
void handle_window_size(uint32_t id, const char* line);
void handle_scanline(uint32_t id, const char* line);
// Its row is the last one before the null row, at index 381; the first added family begins
// directly behind it at 382.
void handle_post_gamma(uint32_t id, const char* line);
void handle_dynres(uint32_t id, const char* line);
void handle_dynres_force(uint32_t id, const char* line);
void handle_dynres_check(uint32_t id, const char* line);
void handle_geom_correction(uint32_t id, const char* line);
void handle_pgxp(uint32_t id, const char* line);
void handle_pgxp_tri_ring(uint32_t id, const char* line);
void handle_pgxp_store_ring(uint32_t id, const char* line);
void handle_pgxp_shadow(uint32_t id, const char* line);
void handle_pgxp_miss_ring(uint32_t id, const char* line);
void handle_hr_counters(uint32_t id, const char* line);
void handle_static_call_stats(uint32_t id, const char* line);
void handle_direct_memory_stats(uint32_t id, const char* line);
void handle_display_aspect(uint32_t id, const char* line);
void handle_video_info(uint32_t id, const char* line);
void handle_video_set(uint32_t id, const char* line);
void handle_display_timing(uint32_t id, const char* line);
void handle_display_ring_stats(uint32_t id, const char* line);
void handle_display_ring_get(uint32_t id, const char* line);
void handle_display_ring_aux(uint32_t id, const char* line);
void handle_capture_mark(uint32_t id, const char* line);
void handle_gpu_opcodes(uint32_t id, const char* line);
void handle_gpu_ring_stats(uint32_t id, const char* line);
void handle_gpu_frame_dump(uint32_t id, const char* line);
void handle_vram_peek(uint32_t id, const char* line);
void handle_func_override(uint32_t id, const char* line);
void handle_gl_coh_ring(uint32_t id, const char* line);
void handle_gl_present_ring(uint32_t id, const char* line);
void handle_present_ring(uint32_t id, const char* line);
void handle_nclip_stats(uint32_t id, const char* line);
void handle_frame_perf(uint32_t id, const char* line);
void handle_batch_sites(uint32_t id, const char* line);
void handle_gl_vram_diff(uint32_t id, const char* line);
void handle_fmv_chroma(uint32_t id, const char* line);
void handle_fmv_upload_filter(uint32_t id, const char* line);
void handle_texture_lod(uint32_t id, const char* line);
void handle_accurate_blending(uint32_t id, const char* line);
void handle_texture_filter(uint32_t id, const char* line);
void handle_dithering(uint32_t id, const char* line);
void handle_gl_ws_ablate(uint32_t id, const char* line);
void handle_gl_fast_paths(uint32_t id, const char* line);
void handle_pgpu_stats(uint32_t id, const char* line);
void handle_gl_interp(uint32_t id, const char* line);
void handle_gl_wide_fast(uint32_t id, const char* line);
void handle_gl_texwin_batch(uint32_t id, const char* line);
void handle_synth_recurse(uint32_t id, const char* line);
void handle_render_pass_stats(uint32_t id, const char* line);
void handle_render_pass_dump(uint32_t id, const char* line);
void handle_render_pass_refuse(uint32_t id, const char* line);
// Nothing in the table is conditional, so these names and their indices do not depend on how the
// program is configured. A build without the machinery behind a row still has to link some
// definition of its handler, and dbg_error or dbg_not_implemented gives such a definition its
// answer.
void handle_openxr_stats(uint32_t id, const char* line);
void handle_openxr_views(uint32_t id, const char* line);
void handle_openxr_control(uint32_t id, const char* line);
void handle_openxr_input(uint32_t id, const char* line);
void handle_openxr_hands(uint32_t id, const char* line);
void handle_stereo_stats(uint32_t id, const char* line);
void handle_stereo_dump(uint32_t id, const char* line);
void handle_gr_record_start(uint32_t id, const char* line);
void handle_gr_record_stop(uint32_t id, const char* line);
void handle_capture_quads(uint32_t id, const char* line);
void handle_get_quads(uint32_t id, const char* line);
void handle_present_image_ring_stats(uint32_t id, const char* line);
void handle_present_image_ring_get(uint32_t id, const char* line);
// A new command needs its declaration in this list and a row in the table, placed before the null
// row. A declaration alone links without a definition and stays unreachable by name; the row is
// what takes the function's address and so demands that it exists.
void handle_gpu_timeline(uint32_t id, const char* line);

#define NI dbg_not_implemented

// Three functions use these rows: debug_command_find walks them by name, debug_command_at indexes
// them and debug_command_count adds their number. A row's position is its public index, from
// phase_profile at 0 to post_gamma at 381, so an insertion in the middle shifts the rows behind it
// and the added families. The row with two null pointers ends the name walk and must stay last: a
// null name placed earlier would hide the rows behind it from debug_command_find, while kTableRows
// would still count them.
const DebugCommand s_commands[] = {
    {"phase_profile", handle_phase_profile},
    {"starv_ring", handle_starv_ring},
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"phase_hot", handle_phase_hot},
    {"gcp_ring", handle_gcp_ring},
    {"idle_skip", handle_idle_skip},
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"ping", handle_ping},
    {"input_schedule_status", handle_input_schedule_status},
    {"parity_dump", handle_parity_dump},
    {"parity_ctl", handle_parity_ctl},
    {"devtrace_dump", handle_devtrace_dump},
    {"devtrace_ctl", handle_devtrace_ctl},
    {"latency", handle_latency},
    {"frame_queue", handle_frame_queue},
    {"gl_sampler_audit", handle_gl_sampler_audit},
    {"vk_perf", handle_vk_perf},
    {"xprobe", handle_xprobe},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"ce_profile", handle_ce_profile},
    {"frame", handle_frame},
    {"frame_fingerprint", handle_frame_fingerprint},
    {"record_frame", handle_record_frame},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    {"write_bulk", handle_write_bulk},
    {"gpu_state", handle_gpu_state},
    {"geom_correction", handle_geom_correction},
    {"pgxp", handle_pgxp},
    {"pgxp_tri_ring", handle_pgxp_tri_ring},
    {"pgxp_store_ring", handle_pgxp_store_ring},
    {"pgxp_shadow", handle_pgxp_shadow},
    {"host_profile", handle_host_profile},
    {"hr_profile_dump", handle_hr_profile_dump},
    {"static_call_stats", handle_static_call_stats},
    {"hr_counters", handle_hr_counters},
    {"direct_memory_stats", handle_direct_memory_stats},
    {"host_span_ring", handle_host_span_ring},
    {"frame_wall_ring", handle_frame_wall_ring},
    {"pgxp_miss_ring", handle_pgxp_miss_ring},
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"ws_tag_stats", handle_ws_tag_stats},
    {"mod_counters", handle_mod_counters},
    {"mod_cmd", handle_mod_cmd},
    {"host_launch_timings", handle_host_launch_timings},
    {"resident_status", handle_resident_status},
    {"netplay_status", handle_netplay_status},
    {"resident_events", handle_resident_events},
    {"capture_mark", handle_capture_mark},
    {"present_image_ring_stats", handle_present_image_ring_stats},
    {"render_thread", handle_render_thread},
    {"frame_gen", handle_frame_gen},
    {"present_image_ring_get", handle_present_image_ring_get},
    {"kernel_bless", handle_kernel_bless},
    {"ws_aspect", handle_ws_aspect},
    {"display_aspect", handle_display_aspect},
    {"perf", handle_perf},
    {"hd_uploads", handle_hd_uploads},
    {"fmv_hd", handle_fmv_hd},
    {"window_size", handle_window_size},
    {"ws_nw", handle_ws_nw},
    {"scanline", handle_scanline},
    {"ws_backdrop_ring", handle_ws_backdrop_ring},
    {"ws_ui_groups", handle_ws_ui_groups},
    {"ws_backdrop_margin", handle_ws_backdrop_margin},
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},
    {"ws_dbg_stretch", handle_ws_dbg_stretch},
    {"ws_far_threshold", handle_ws_far_threshold},
    {"ws_dome", handle_ws_dome},
    {"ws_dome_probe", handle_ws_dome_probe},
    {"ws_census", handle_ws_census},
    {"vrl7_freshfix", handle_vrl7_freshfix},
    {"mem_words", handle_mem_words},
    {"vram_peek", handle_vram_peek},
    {"func_override", handle_func_override},
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"gpu_timeline", handle_gpu_timeline},
    {"nclip_stats", handle_nclip_stats},
    {"frame_perf", handle_frame_perf},
    {"batch_sites", handle_batch_sites},
    {"post_aa", handle_post_aa},
    {"post_shader", handle_post_shader},
    {"fmv_chroma", handle_fmv_chroma},
    {"fmv_filter", handle_fmv_filter},
    {"fmv_upload_filter", handle_fmv_upload_filter},
    {"texture_lod", handle_texture_lod},
    {"accurate_blending", handle_accurate_blending},
    {"texture_filter", handle_texture_filter},
    {"bloom", handle_bloom},
    {"dithering", handle_dithering},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_fast_paths", handle_gl_fast_paths},
    {"pgpu_stats", handle_pgpu_stats},
    {"gl_interp", handle_gl_interp},
    {"render_pass_stats", handle_render_pass_stats},
    {"openxr_stats", handle_openxr_stats},
    {"openxr_views", handle_openxr_views},
    {"openxr_control", handle_openxr_control},
    {"openxr_input", handle_openxr_input},
    {"openxr_hands", handle_openxr_hands},
    {"stereo_stats", handle_stereo_stats},
    {"frame_trace", handle_frame_trace},
    {"stereo_dump", handle_stereo_dump},
    {"render_pass_dump", handle_render_pass_dump},
    {"render_pass_refuse", handle_render_pass_refuse},
    {"gl_wide_fast", handle_gl_wide_fast},
    {"gl_texwin_batch", handle_gl_texwin_batch},
    {"synth_recurse", handle_synth_recurse},
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    {"irq_state", handle_irq_state},
    {"vblank_rate", handle_vblank_rate},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"timers_state", handle_timers_state},
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"cdrom_trace_clear", handle_cdrom_trace_clear},
    {"dma_state", handle_dma_state},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_trace_clear", handle_dma_trace_clear},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    {"sio_state", handle_sio_state},
    {"mc_status", handle_mc_status},
    {"spu_status", handle_spu_status},
    {"spu_voices", handle_spu_voices},
    {"spu_ram", handle_spu_ram},
    {"spu_events", handle_spu_events},
    {"spu_events_reset", handle_spu_events_reset},
    {"audio_wav", handle_audio_wav},
    {"audio_events", handle_audio_events},
    {"card_buffer_dump", handle_card_buffer_dump},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"pace_state", handle_pace_state},
    {"chain_trace", handle_chain_trace},
    {"sio_trace", handle_sio_trace},
    {"sio_trace_window", handle_sio_trace_window},
    {"sio_pc_trace", handle_sio_empty_trace},
    {"sio_pc_window", handle_sio_empty_window},
    {"sio_ctrl_reg_trace", handle_sio_empty_trace},
    {"sio_ctrl_reg_window", handle_sio_empty_window},
    {"sio_ctrl_reg_clear", handle_sio_ctrl_reg_clear},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"restore_trace_clear", handle_kernel_trace_clear},
    {"thread_trace", handle_thread_trace},
    {"thread_trace_clear", handle_kernel_trace_clear},
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"sreg_trace_clear", handle_kernel_trace_clear},
    {"probe_trace", handle_probe_trace},
    {"probe_clear", handle_kernel_trace_clear},
    {"dirty_ram_stats", handle_dirty_ram_stats},
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported},
    {"dirty_block_log", handle_dirty_block_log},
    {"dirty_flow_log", handle_dirty_flow_log},
    {"dirty_insn_log", handle_dirty_insn_log},
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file},
    {"dirty_block_dump_file", handle_dirty_block_dump_file},
    {"fntrace_arm", handle_fntrace_arm},
    {"fntrace_arm_clear", handle_fntrace_arm_clear},
    {"fntrace_armed", handle_fntrace_armed},
    {"fntrace_clear", handle_fntrace_clear},
    {"fntrace_dump", handle_fntrace_dump},
    {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"bioscall_dump", handle_bioscall_dump},
    {"guest_tty_dump", handle_guest_tty_dump},
    {"bios_info", handle_bios_info},
    {"hle_dump", handle_hle_dump},
    {"card_trace_dump", handle_card_trace_dump},
    {"card_txn_dump", handle_card_txn_dump},
    {"card_read_summary", handle_card_read_summary},
    {"card_read_summary_reset", handle_card_read_summary_reset},
    {"card_data_writes", handle_card_data_writes},
    {"card_data_writes_reset", handle_card_data_writes_reset},
    {"sio_irq_dump", handle_sio_irq_dump},
    {"sio_irq_window", handle_sio_irq_window},
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    {"imask_trace", handle_imask_trace},
    {"istat_trace", handle_istat_trace},
    {"card_handoff", handle_card_handoff},
    {"watch", handle_watch},
    {"unwatch", handle_unwatch},
    {"wtrace_arm", handle_wtrace_add},
    {"wtrace_disarm", handle_wtrace_del},
    {"wtrace_disarm_all", handle_wtrace_disarm_all},
    {"wtrace_reset", handle_wtrace_clear},
    {"wtrace_ranges", handle_wtrace_ranges},
    {"wtrace_dump", handle_wtrace_dump},
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    {"wtrace_stats", handle_wtrace_stats},
    {"wtrace_boot_dump", handle_wtrace_boot_dump},
    {"wtrace_boot_summary", handle_wtrace_boot_summary},
    {"wtrace_boot_stats", handle_wtrace_boot_stats},
    {"wtrace_boot_reset", handle_wtrace_boot_clear},
    {"wtrace_all_dump", handle_wtrace_all_dump},
    {"wtrace_all_stats", handle_wtrace_all_stats},
    {"wtrace_all_reset", handle_wtrace_all_reset},
    {"wtrace_trans_dump", handle_wtrace_trans_dump},
    {"wtrace_trans_stats", handle_wtrace_trans_stats},
    {"wtrace_trans_reset", handle_wtrace_trans_reset},
    {"call_focus_dump", handle_call_focus_dump},
    {"call_focus_stats", handle_call_focus_stats},
    {"call_focus_reset", handle_call_focus_reset},
    {"wtrace_range", handle_wtrace_range},
    {"wtrace_add", handle_wtrace_add},
    {"wtrace_del", handle_wtrace_del},
    {"wtrace_clear", handle_wtrace_clear},
    {"freeze_check", handle_freeze_check},
    {"d44_ring", handle_d44_ring},
    {"irqctx_ring", handle_irqctx_ring},
    {"irq_exc_stats", handle_irq_exc_stats},
    {"dma_hold_stats", handle_dma_hold_stats},
    {"pgxp_hook_stats", handle_pgxp_hook_stats},
    {"dma_hold_ring", handle_dma_hold_ring},
    {"sp_ring", handle_sp_ring},
    {"disp_ring", handle_disp_ring},
    {"cyc_watch", handle_cyc_watch},
    {"cyc_watch_dump", handle_cyc_watch_dump},
    {"cyc_watch_clear", handle_cyc_watch_clear},
    {"pc_probe_arm", handle_pc_probe_arm},
    {"pc_probe_dump", handle_pc_probe_dump},
    {"pc_probe_clear", handle_pc_probe_clear},
    {"mmio_dump", handle_mmio_dump},
    {"mmio_clear", handle_mmio_clear},
    {"capture_freeze", handle_capture_freeze},
    {"rtrace_dump", handle_rtrace_dump},
    {"rtrace_clear", handle_rtrace_clear},
    {"rtrace_arm", handle_rtrace_arm},
    {"rtrace_ranges", handle_rtrace_ranges},
    {"rtrace_stats", handle_rtrace_stats},
    {"gp1_dump", handle_gp1_dump},
    {"mdec_state", handle_mdec_state},
    {"mdec_trace", handle_mdec_trace},
    {"fmv_state", handle_fmv_state},
    {"mdec_trace_clear", handle_mdec_trace_clear},
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pad_status", handle_pad_status},
    {"rewind_status", handle_rewind_status},
    {"overlay_status", handle_overlay_status},
    {"overlay_image", handle_overlay_image},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    {"savestate", handle_savestate},
    {"savestate_status", handle_savestate_status},
    {"snapshot_status", handle_snapshot_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"pause", handle_pause},
    {"continue", handle_continue},
    {"step", handle_step},
    {"run_to_frame", handle_run_to_frame},
    {"dirty_break_range", handle_dirty_break_range},
    {"dirty_break_clear", handle_dirty_break_clear},
    {"dirty_break_state", handle_dirty_break_state},
    {"history", handle_history},
    {"get_frame", handle_get_frame},
    {"frame_range", handle_frame_range},
    {"frame_timeseries", handle_frame_timeseries},
    {"first_failure", handle_first_failure},
    {"read_frame_ram", handle_read_frame_ram},
    {"set_snapshot", handle_set_snapshot},
    {"get_snapshots", handle_get_snapshots},
    {"screenshot", handle_present_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {"host_osd_shot", handle_host_osd_shot},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"display_ring_stats", handle_display_ring_stats},
    {"dump_buffer", handle_dump_buffer},
    {"wide_full", handle_wide_full},
    {"video_info", handle_video_info},
    {"video_set", handle_video_set},
    {"display_timing", handle_display_timing},
    {"hd_textures", handle_hd_textures},
    {"kw1_scene", handle_kw1_scene},
    {"kw1_camera", handle_kw1_camera},
    {"kw1_right_stick_camera", handle_kw1_right_stick_camera},
    {"dynres", handle_dynres},
    {"dynres_force", handle_dynres_force},
    {"dynres_check", handle_dynres_check},
    {"screenshot_wide_hires", handle_screenshot_wide_hires},
    {"wide_shot", handle_wide_shot},
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gr_record_start", handle_gr_record_start},
    {"gr_record_stop", handle_gr_record_stop},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"a0_history", handle_a0_history},
    {"c0_history", handle_c0_history},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"gte_state", handle_gte_state},
    {"gte_ring_dump", handle_gte_ring_dump},
    {"gte_intpl_dump", handle_gte_intpl_dump},
    {"gte_frame_stats", handle_gte_frame_stats},
    {"gte_latch_dump", handle_gte_latch_dump},
    {"quit", handle_quit},
    {"dispatch_stats", handle_dispatch_stats},
    {"segment_misses", handle_segment_misses},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"card_mgr_clear", handle_card_mgr_clear},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"fn_clear", handle_fn_clear},
    {"fn_stats", handle_fn_stats},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {"fn_exit_dump", handle_fn_exit_dump},
    {"overlay_dump", handle_overlay_dump},
    {"cd_read_log", handle_cd_read_log},
    {"overlay_loader_status", handle_overlay_loader_status},
    {"overlay_candidates", handle_overlay_candidates},
    {"overlay_static_entries", handle_overlay_static_entries},
    {"overlay_native_ring", handle_overlay_native_ring},
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    {"overlay_diff_on", handle_overlay_diff_on},
    {"overlay_diff_off", handle_overlay_diff_off},
    {"overlay_shadow_dump", handle_overlay_shadow_dump},
    {"overlay_shadow_detail", handle_overlay_shadow_detail},
    {"overlay_fp_dump", handle_overlay_fp_dump},
    {"dirty_insn_gate", handle_dirty_insn_gate},
    {"insn_freeze", handle_insn_freeze},
    {"insn_freeze_status", handle_insn_freeze_status},
    {"insn_freeze_target", handle_insn_freeze_target},
    {"s3_smear_watch", handle_s3_smear_watch},
    {"callret_watch", handle_callret_watch},
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot},
    {"ra_load_watch", handle_ra_load_watch},
    {"overlay_native_on", handle_overlay_native_on},
    {"overlay_native_off", handle_overlay_native_off},
    {"overlay_native_block", handle_overlay_native_block},
    {"overlay_cps_probe", handle_overlay_cps_probe},
    {"overlay_capture_dump", handle_overlay_capture_dump},
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_timing", handle_cdrom_timing},
    {"autocompile_status", handle_autocompile_status},
    {"autocompile_run", handle_autocompile_run},
    {"overlay_rescan", handle_overlay_rescan},
    {"kw1_char", handle_kw1_char},
    {"kw1_dc", handle_kw1_dc},
    {"kw1_mouse_aim", handle_kw1_mouse_aim},
    {"post_gamma", handle_post_gamma},
    {nullptr, nullptr},
};

namespace {

// The array has 383 elements with the null row, so this gives 382, worked out at compile time and
// in step with the table. Subtracting one is right only while exactly one null row stands at the
// end. The cast turns the unsigned size into an int, because debug_command_at compares it with a
// signed index.
constexpr int kTableRows = int(sizeof s_commands / sizeof s_commands[0]) - 1;
// The families of the layers above, added before main: zero until then, so
// the order of the static initialisers does not matter.
constexpr int kAddedMax = 4;
// A used slot points at the first row of a table kept by whoever added it, and a null slot is
// free. debug_commands_add fills from the front and never empties a slot, so the used ones form a
// run without gaps; debug_command_at relies on this when it stops at the first null.
const DebugCommand* s_added[kAddedMax] = {};

// Finds the length of an added table by walking to its null name, because only the address of its
// first row is kept and sizeof cannot see the array behind a pointer. Two named rows and a null
// row give 2; a table with just the null row gives 0. rows must not be null, which is why both
// callers test the slot first. A table without the closing row would be read past its end.
int rows_of(const DebugCommand* rows) {
    int n = 0;
    while (rows[n].name) n++;
    // n stands on the null row now, so it equals the number of named rows, and rows[n] is not a
    // command to hand out.
    return n;
}

}  // namespace

// Registers one more table by keeping its address, so the table must stay alive and in place as
// long as commands are looked up; a static array meets that. It must end in a row with a null
// name. The order of the calls sets both the families' indices and their priority in
// debug_command_find. A null argument is written into the free slot and leaves it free. Adding the
// same table twice uses two slots and counts its rows twice.
void debug_commands_add(const DebugCommand* rows) {
    // The loop variable is a reference to the slot itself. With a plain copy of the pointer, the
    // assignment below would change only the copy and the family would never be found.
    for (const DebugCommand*& slot : s_added)
        if (!slot) {
            // From here on the family is visible to the lookup, the count and the index alike, as
            // all three read the slots afresh on each call and keep no total of their own.
            slot = rows;
            // Leaving at the first free slot gives one slot per call. Going on would put the same
            // table into the remaining slots too, and a single family of 3 rows would add 12 to
            // the count when all four were free.
            return;
        }
    // Four stored tables leave no free slot, so a fifth call runs through the loop and arrives
    // here. The function returns nothing, so a caller could not learn that its family was left
    // out; ending the process makes it visible. Raising kAddedMax is enough to make room, as the
    // loops take their bounds from the array.
    std::abort();  // more families than slots: a build fault, seen at the first start
}

// Gives the upper bound for walking debug_command_at from 0: each index below it yields a row, and
// the count itself yields null. With 382 built-in rows and families of 3 and 2 rows it returns
// 387, so the last index is 386. The number grows while families are still being added, so a value
// kept from before then leaves out the later ones.
int debug_command_count() {
    // The built-in part needs no walk, its size being known at compile time; it is the whole
    // result when no family was added.
    int n = kTableRows;
    // A free slot has to be skipped, since rows_of reads through the pointer at once. Each family
    // is measured again on every call, which costs one step per added row.
    for (const DebugCommand* rows : s_added)
        if (rows) n += rows_of(rows);
    // Names are not compared here, so a name held by two tables counts twice, although
    // debug_command_find can reach only the first of them.
    return n;
}

// Maps one running index onto the built-in rows, followed by the added families in the order they
// came. With 382 built-in rows and families of 3 and 2, index 385 becomes 3 after the built-in
// part, is not below 3, becomes 0 and picks the first row of the second family. The returned
// pointer leads into the table itself, so there is nothing for the caller to free.
const DebugCommand* debug_command_at(int i) {
    // A negative index would pass the next test, being below kTableRows, and read in front of the
    // array, so it is turned away first.
    if (i < 0) return nullptr;
    // Indices 0 to 381 end here. The null row at 382 is never handed out, because the bound leaves
    // it off.
    if (i < kTableRows) return &s_commands[i];
    // From here i counts from the first added row: 382 becomes 0.
    i -= kTableRows;
    // Families are taken in slot order, the same order debug_command_find searches, so for a name
    // held twice the lower index is the row that answers.
    for (const DebugCommand* rows : s_added) {
        // A free slot means that no later slot is used either, so the search can stop; going on
        // would hand a null pointer to rows_of.
        if (!rows) break;
        // Measured once and kept, because both the range test and the step to the next family need
        // it.
        const int n = rows_of(rows);
        // i cannot be negative here: it starts at 0 or more and is reduced only when it is at
        // least n. The upper test is therefore enough to stay within the family, and a family with
        // no rows never matches.
        if (i < n) return &rows[i];
        // Without this step index 385 from the example would reach the second family as 3 instead
        // of 0 and skip its first three rows.
        i -= n;
    }
    // Reached for an index at or past the count: with 387 rows in all, 387 becomes 5, then 2, then
    // 0 and meets a free slot. A caller can therefore walk upwards until null without asking for
    // the count first.
    return nullptr;
}

// Resolves a command name to its function. Built-in rows are searched before the added ones, so a
// family that reuses a built-in name does not replace it: its row still shows up by index, but
// this search stops before reaching it. name must not be null, since strcmp reads it at once. A
// null result covers an unknown name and also a row that has a name but no handler, so the caller
// has to test it before the call.
DebugHandler debug_command_find(const char* name) {
    // The match is exact in case and length: PING or pin finds nothing where ping does. The walk
    // is linear and stops at the first hit, so ping, the row with index 10, takes eleven
    // comparisons, and an unknown name takes all 382 before the families are tried.
    for (const DebugCommand* c = s_commands; c->name; c++)
        if (!std::strcmp(c->name, name)) return c->handler;
    // Unlike debug_command_at, this loop does not stop at a free slot; the null test on c passes
    // over the unused ones, with the same result. For a name shared by two families, the one added
    // earlier wins.
    for (const DebugCommand* rows : s_added)
        for (const DebugCommand* c = rows; c && c->name; c++)
            if (!std::strcmp(c->name, name)) return c->handler;
    // No table holds the name. Nothing is sent from here, so answering the request is left to the
    // caller.
    return nullptr;
}
