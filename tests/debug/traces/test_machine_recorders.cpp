// The machine core's and the devices' notes to the debug recorders
// (interrupts, the vertical blank, root counters, thread switches, CD-ROM and
// serial-port events, card-driver stores), the headroom
// counters and the precision-geometry inspection commands, run in-process.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "psx_audio.h"
#include "psx_clock.h"
#include "psx_device_observer.h"
#include "psx_devices.h"
#include "psx_event_hooks.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_headroom.h"
#include "psx_irq.h"
#include "psx_irq_diag.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "host/frame/host_frame_load.h"

using nlohmann::json;

extern "C" {
// Declared by hand with C linkage, where the symbol carries no parameter types. A signature
// changed at the definition must be changed here too, since the linker would not notice the
// difference.
void device_trace_arm(int on);
void device_trace_reset(void);
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* list,
                         int count);
void parity_trace_arm(int on);
void parity_trace_reset(void);
}

namespace {

// Runs one command line in this process, with no socket between, so a command sees the state the
// test has just set up. A reply that is not JSON throws and fails the test.
json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

// The event ring's entries recorded since `from` (its total before).
json events_since(uint64_t from) {
    // Event numbers count from 0, so the total taken before a step is the number of the first
    // event that step records. Only the newest 4000 entries are asked for, so a step must record
    // fewer than that.
    const json r = run(R"({"cmd":"event_ring_tail","n":4000})")["ring"];
    json out = json::array();
    for (const json& e : r["events"])
        if (e["seq"].get<uint64_t>() >= from) out.push_back(e);
    return out;
}

uint64_t event_total() { return run(R"({"cmd":"event_ring_tail","n":1})")["ring"]["total"]; }

TEST(EventHooks, InterruptsAndTheBlankReachTheRingOnlyWhileItRecords) {
    interrupts_init();
    psx_event_ring_enable(0);
    uint64_t before = event_total();
    psx_irq_raise(PSX_IRQ_TIMER1, 1);
    interrupts_advance(g_psx_vblank_cycles);
    EXPECT_EQ(event_total(), before) << "nothing is recorded while the ring is off";

    psx_event_ring_enable(1);
    // Taken again after the ring is switched on, so that the list below holds only what this
    // second round records.
    before = event_total();
    psx_irq_raise(PSX_IRQ_TIMER1, 1);
    interrupts_advance(g_psx_vblank_cycles);
    // Writing I_STAT acknowledges the lines whose bits are zero and leaves those written as one.
    // The inverted mask therefore clears just the blank and timer 1.
    interrupts_write(PSX_I_STAT_ADDR, ~((1u << PSX_IRQ_VBLANK) | (1u << PSX_IRQ_TIMER1)), 0xFFFFFFFFu);
    psx_event_ring_enable(0);
    const json ev = events_since(before);
    // The first entry comes from the timer's raise and the last from the acknowledge. The three
    // between are the blank: its line is raised, its due event leaves the queue, and the next one
    // is put in.
    const struct {
        const char* kind;
        unsigned detail;
    } want[] = {{"DEQ", 25}, {"ISTAT_RAISE", 0}, {"DEQ", 16}, {"ENQ", 16}, {"ISTAT_CHANGE", 1}};
    ASSERT_EQ(ev.size(), std::size(want)) << ev.dump();
    for (size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(ev[i]["kind"], want[i].kind) << i;
        EXPECT_EQ(ev[i]["detail"], want[i].detail) << i;
    }
    // The blank's next event lies one frame after the one that fired; the acknowledge names both lines.
    EXPECT_EQ(std::stoul(ev[3]["aux"].get<std::string>(), nullptr, 16) -
                  std::stoul(ev[2]["aux"].get<std::string>(), nullptr, 16),
              g_psx_vblank_cycles);
    // The blank is bit 0 and timer 1 is bit 5, so the two together give 0x01 + 0x20 = 0x21.
    EXPECT_EQ(ev[4]["aux"], "0x00000021");
    interrupts_init();
}

TEST(EventHooks, TheDeviceTraceNotesEachRaisedLineOncePerBlank) {
    interrupts_init();
    device_trace_arm(1);
    device_trace_reset();
    psx_irq_raise(PSX_IRQ_CDROM, 3);
    // One frame of cycles brings the blank due, so its note lands between the two lines raised by
    // hand, with detail 0.
    interrupts_advance(g_psx_vblank_cycles);
    psx_irq_raise(PSX_IRQ_SIO0, 1);
    device_trace_arm(0);
    psx_irq_raise(PSX_IRQ_SPU, 0);  // disarmed: not noted
    const json r = run(R"({"cmd":"devtrace_dump"})");
    ASSERT_EQ(r["events"].size(), 3u) << r.dump();
    const char* names[] = {"cdrom", "vblank", "sio0"};
    const unsigned details[] = {3, 0, 1};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(r["events"][i]["src"], names[i]);
        EXPECT_EQ(r["events"][i]["detail"], details[i]);
    }
    // Disarming must also clear the trace's bit in the shared interest mask, so that the hooks no
    // longer count it as a listener.
    EXPECT_EQ(g_psx_event_interest & PSX_EVENT_DEVTRACE, 0);
    interrupts_init();
}

TEST(EventHooks, EachDeviceNoteIsOneRingEntryWhetherOrNotTheRingServes) {
    // The ring is switched off for the whole test: device notes are recorded all the same, unlike
    // the interrupt events in the test above.
    psx_event_ring_enable(0);
    const struct {
        PsxDeviceEvent event;
        uint32_t value;
        const char* kind;
        unsigned detail;
        const char* aux;
    } notes[] = {
        {PSX_DEVICE_CD_COMMAND, 0x19, "ENQ", 17, "0x00000019"},
        {PSX_DEVICE_CD_READ_DUE, 0x4000, "ENQ", 18, "0x00004000"},
        {PSX_DEVICE_CD_IRQ_SET, 3, "DEQ", 19, "0x00000003"},
        {PSX_DEVICE_CD_IRQ_PRESENTED, 0, "ISTAT_RAISE", PSX_IRQ_CDROM, "0x00000000"},
        {PSX_DEVICE_SIO_ACK_DUE, 0x55, "ENQ", 28, "0x00000055"},
        {PSX_DEVICE_SIO_IRQ, 1, "DEQ", 28, "0x00000001"},
    };
    for (const auto& n : notes) {
        // The total is read anew for each note, so every row is checked against its own single
        // entry and not those of earlier rows.
        const uint64_t before = event_total();
        psx_device_note(n.event, n.value);
        const json ev = events_since(before);
        ASSERT_EQ(ev.size(), 1u) << n.kind << n.detail << ev.dump();
        EXPECT_EQ(ev[0]["kind"], n.kind) << n.detail;
        EXPECT_EQ(ev[0]["detail"], n.detail) << n.kind;
        EXPECT_EQ(ev[0]["aux"], n.aux) << n.kind << n.detail;
    }
}

TEST(EventHooks, TheDrivesCommandAndItsAnswerReachTheRing) {
    memory_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    cdrom_init(nullptr);
    const uint64_t before = event_total();
    // Writing 0 here selects index 0, under which the next address is the command port. Under
    // another index the same write would reach a different register.
    cdrom_write(0x1F801800, 0);
    cdrom_write(0x1F801801, 0x01);  // GetStat, answered with INT3
    // Nothing advances the clock after the command is written, so both the command's entry and
    // that of its answer must come from the write itself.
    const json ev = events_since(before);
    ASSERT_EQ(ev.size(), 2u) << ev.dump();
    EXPECT_EQ(ev[0]["kind"], "ENQ");
    EXPECT_EQ(ev[0]["detail"], 17);
    EXPECT_EQ(ev[0]["aux"], "0x00000001");
    EXPECT_EQ(ev[1]["kind"], "DEQ");
    EXPECT_EQ(ev[1]["detail"], 19);
    EXPECT_EQ(ev[1]["aux"], "0x00000003");
    cdrom_init(nullptr);
    interrupts_init();
}

TEST(EventHooks, AThreadSwitchIsAParityRecordOfTheThreadSwitchedTo) {
    memory_init();
    // Two control blocks in the kernel's table, the first one current.
    psx_write_word(0x80000108, 0x80001000);
    // The table's address is at 0x110 and its size in bytes at 0x114, here two blocks of 0xC0. The
    // second block is thus 0x800020C0, the one the call names.
    psx_write_word(0x80000110, 0x80002000);
    psx_write_word(0x80000114, 2 * 0xC0);
    // The word at 0x108 points to 0x80001000, whose first word names the current thread's block.
    // Without it the record would have no cur_tcb to show.
    psx_write_word(0x80001000, 0x80002000);
    CPUState cpu{};
    cpu.pc = 0x80010040;
    cpu.gpr[4] = 3;  // ChangeThread
    cpu.gpr[5] = 0x800020C0;
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[31] = 0x80010100;
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_reset();
    // Armed only around the one system call, so the dump can hold exactly one entry.
    parity_trace_arm(1);
    ASSERT_EQ(psx_syscall(&cpu, 0), 1);
    parity_trace_arm(0);
    const json r = run(R"({"cmd":"parity_dump","count":4})");
    ASSERT_EQ(r["count"], 1) << r.dump();
    const json& e = r["entries"][0];
    EXPECT_EQ(e["kind"], "yield");
    // The target is the block passed in register 5, while cur_tcb is still the block that was
    // running when the call was made. The pc, ra and sp are the caller's.
    EXPECT_EQ(e["target"], "0x800020C0");
    EXPECT_EQ(e["cur_tcb"], "0x80002000");
    EXPECT_EQ(e["pc"], "0x80010040");
    EXPECT_EQ(e["ra"], "0x80010100");
    EXPECT_EQ(e["sp"], "0x801FFF00");
    parity_trace_reset();
}

TEST(CardTrace, StoresIntoTheCardDriverVariablesAreRecordedAtTheirEdges) {
    memory_init();
    // Guest stores reach the card trace through the write hook, so it has to be on before the
    // first store and is switched off again at the end.
    psx_set_guest_write_hook(1);
    // The addresses sit on either side of the recorded ranges. The first range, for example, takes
    // 0x9F20 up to 0x9F3C but neither the word before it nor 0x9F40 after it.
    const struct {
        uint32_t addr;
        bool recorded;
    } cases[] = {{0x80009F1C, false}, {0x80009F20, true},  {0x80009F3C, true}, {0x80009F40, false},
                 {0x800072F0, true},  {0x800072F4, false}, {0x80007528, true}, {0x8000752C, true},
                 {0x8000E0E8, true},  {0x8000E0EC, false}, {0x8000B9D0, true}, {0x80010000, false}};
    for (const auto& c : cases) {
        const uint64_t before = run(R"({"cmd":"card_trace_dump","count":1})")["total"];
        psx_write_word(c.addr, 0x11223344);
        const json r = run(R"({"cmd":"card_trace_dump","count":1})");
        EXPECT_EQ(r["total"].get<uint64_t>() - before, c.recorded ? 1u : 0u) << std::hex << c.addr;
        if (c.recorded) {
            // The trace keeps physical addresses: the mask leaves the low 21 bits, so 0x80009F20
            // is recorded as 0x9F20.
            EXPECT_EQ(std::stoul(r["entries"][0]["phys"].get<std::string>(), nullptr, 16), c.addr & 0x1FFFFF);
            EXPECT_EQ(r["entries"][0]["new"], "0x11223344");
            EXPECT_EQ(r["entries"][0]["w"], 4);
        }
    }
    psx_set_guest_write_hook(0);
}

TEST(Headroom, FramesHoldDeltasAndACounterThatWentBackShowsItsTotal) {
    // The sequence before the first recorded frame is that frame's own number, which history[0]
    // must show below.
    const uint64_t first = psx_headroom_sequence();
    psx_hr_bus_callbacks[0] = 100;
    psx_headroom_record_frame();
    psx_hr_bus_callbacks[0] = 130;
    psx_headroom_record_frame();
    psx_hr_bus_callbacks[0] = 7;  // a state load put it back
    psx_headroom_record_frame();
    psx_hr_bus_callbacks[0] = 9;
    psx_headroom_record_frame();
    psx_headroom_record_frame();
    const json r = run(R"({"cmd":"hr_counters","frames":5})");
    ASSERT_EQ(r["history"].size(), 5u);
    EXPECT_EQ(r["history"][0]["seq"], first);
    EXPECT_EQ(r["fields"].size(), 120u);
    EXPECT_EQ(r["fields"][114], "mem_callback_load_u8");
    // The first frame is left out, because its delta depends on what the counter held before this
    // test. The others are 130 - 100 = 30, then 7 whole because the counter fell, then 9 - 7 = 2,
    // then 0 for no change.
    const uint64_t want[] = {30, 7, 2, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(r["history"][i + 1]["counts"][114], want[i]) << i;
    // Each reset word covers 64 fields, so field 114 is bit 114 - 64 = 50 of the second one. The
    // mark belongs to the frame where the counter fell, and the next frame shows zero again.
    EXPECT_EQ(r["history"][2]["resets"][1], "0x4000000000000") << "bit 114 is bit 50 of the second word";
    EXPECT_EQ(r["history"][3]["resets"][1], "0x0");
    EXPECT_EQ(r["mem_callback_load_u8"], 9);
    EXPECT_EQ(r["block_edges"], r["check_irq"]);
    EXPECT_EQ(r["slow_edges"], r["check_irq"]);
    // The history holds 128 frames, so asking for 500 from the start gives 128, or fewer if fewer
    // have been recorded.
    EXPECT_EQ(run(R"({"cmd":"hr_counters","n":500,"from":0})")["history"].size(),
              std::min<uint64_t>(128, psx_headroom_sequence()));
    const json bare = run(R"({"cmd":"hr_counters"})");
    EXPECT_TRUE(bare["history"].empty());
    EXPECT_EQ(bare["history_next"], bare["history_from"]);
    // The counter is global to the process and is put back to zero for whatever runs next.
    psx_hr_bus_callbacks[0] = 0;
}

TEST(Pgxp, TheTriangleRingFiltersByBoxFrameAndPassOldestFirst) {
    auto tri = [](uint32_t frame, int16_t x) {
        GpuTriangleDetail t{};
        t.frame = frame;
        // The source address carries the frame number, so a record can be told apart by it: 901 is
        // 0x385, which gives 0x80100385.
        t.source = 0x80100000u + frame;
        t.opcode = 0x20;
        for (int v = 0; v < 3; v++) t.dx[v] = int16_t(x + v), t.dy[v] = 10;
        // The precise coordinate is fixed point with 16 fraction bits, so 100 is stored as 100 <<
        // 16.
        t.fx[0] = x << 16;
        pgxp_note_triangle_detail(&t);
    };
    tri(901, 100);
    tri(902, 500);
    tri(903, 900);
    // The triangles start at x 100, 500 and 900 with y 10, so the full box holds only the middle
    // one. A count of 1 keeps the newest, and several matches come oldest first.
    const struct {
        const char* keys;
        std::vector<uint32_t> frames;
    } cases[] = {
        {R"("frame":902)", {902}},
        {R"("x1":200)", {901, 902, 903}},  // no x0: no box
        {R"("x0":400,"x1":600,"y0":0,"y1":20)", {902}},
        {R"("pass":0,"count":1)", {903}},
    };
    for (const auto& c : cases) {
        const json r = run(std::string(R"({"cmd":"pgxp_tri_ring",)") + c.keys + "}");
        std::vector<uint32_t> got;
        // The ring is shared by the process and may hold other triangles, so only the three frames
        // noted here are compared.
        for (const json& t : r["tris"])
            if (t["f"].get<uint32_t>() >= 901 && t["f"].get<uint32_t>() <= 903) got.push_back(t["f"]);
        EXPECT_EQ(got, c.frames) << c.keys;
    }
    const json one = run(R"({"cmd":"pgxp_tri_ring","frame":901})")["tris"][0];
    EXPECT_EQ(one["a"], "0x80100385");
    EXPECT_EQ(one["op"], "0x20");
    EXPECT_EQ(one["v"][0][2], 100);
    EXPECT_EQ(one["v"][0][4], 100 << 16);
}

TEST(Pgxp, ShadowsStopAtTheFirstRejectedKeyAndMissesHonourCount) {
    const json lo = run(R"({"cmd":"pgxp_shadow","space":"gpr","index":33,"count":5})");
    // Five slots are asked for from key 33, but 34 is refused, so the list ends after one. In the
    // same way the gte space ends at 31, and a start at 30 gives two slots.
    ASSERT_EQ(lo["slots"].size(), 1u);
    EXPECT_EQ(lo["slots"][0]["key"], "0x00000021");
    EXPECT_EQ(run(R"({"cmd":"pgxp_shadow","space":"gte","index":30,"count":256})")["slots"].size(), 2u);
    EXPECT_TRUE(run(R"({"cmd":"pgxp_miss_ring","count":0})")["entries"].empty());
    const PGXPStoreRecord* ring = nullptr;
    uint32_t cap = 0;
    pgxp_store_ring(&ring, &cap);
    // The ring pointer stays null until the ring is allocated, and the error can only be expected
    // in that case.
    if (!ring) {
        EXPECT_EQ(run(R"({"cmd":"pgxp_store_ring","count":5})")["error"],
                  "pgxp store ring not allocated (engine never armed)");
    }
}

TEST(Pgxp, AGeometrySwitchReappliesTextureCorrectionAndNegativeKeysChangeNothing) {
    // These settings are global, so they are saved here to be compared against and to be put back
    // at the end.
    const int geometry = gte_geometry_correction_enabled(), texture = gpu_texture_correction_enabled();
    const float tolerance = pgxp_tolerance();
    // Minus one leaves a switch alone, and a tolerance that is not a number is passed over without
    // changing the stored one.
    json r = run(R"({"cmd":"pgxp","geometry":-1,"texture":-1,"tolerance":"x"})");
    EXPECT_EQ(gte_geometry_correction_enabled(), geometry);
    EXPECT_EQ(gpu_texture_correction_enabled(), texture);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), tolerance);
    r = run(R"({"cmd":"pgxp","geometry":1,"tolerance":0.25})");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), texture);
    EXPECT_DOUBLE_EQ(r["tolerance"].get<double>(), 0.25);
    const json g = run(R"({"cmd":"geom_correction"})");
    EXPECT_EQ(g["geometry_correction"], 1);
    EXPECT_EQ(g["pgxp"]["word"].size(), 6u);
    EXPECT_TRUE(g["pgxp"].contains("nclip_corrected"));
    run(R"({"cmd":"pgxp","geometry":)" + std::to_string(geometry) + "}");
    pgxp_set_tolerance(tolerance);
}

}  // namespace

// The I_MASK and I_STAT write traces: while armed (as the debug server arms
// them when it listens) every guest write is kept with its width and the
// serial-port bit's edges; the commands pick the newest writes, oldest first,
// and filter within them. Unarmed, writes leave both rings as they were.
TEST(IrqWriteTraces, MaskEdgesWidthsAndSelection) {
    interrupts_init();
    psx_irq_write_trace_set(0);
    const json off = run(R"({"cmd":"imask_trace","count":0})");
    const int istat_off = run(R"({"cmd":"istat_trace","count":0})")["total"].get<int>();
    interrupts_write(PSX_I_MASK_ADDR, 0x80, 0xFFFF);
    interrupts_write(PSX_I_STAT_ADDR, 0, 0xFFFF);
    EXPECT_EQ(i_mask, 0x80u);  // the write itself still lands
    EXPECT_EQ(run(R"({"cmd":"imask_trace","count":0})"), off);
    EXPECT_EQ(run(R"({"cmd":"istat_trace","count":0})")["total"].get<int>(), istat_off);
    // Puts the mask back to zero while still unarmed, so the armed writes below start with bit 7
    // clear and the first of them counts as a set.
    interrupts_write(PSX_I_MASK_ADDR, 0, 0xFFFF);

    psx_irq_write_trace_set(1);
    const json base = run(R"({"cmd":"imask_trace","count":0})");
    // Bit 7 goes up with 0x81, down with 0x01 and up again with 0x80: two sets and one clear. The
    // width comes from the third argument, where 0xFFFF is 16 bits, 0xFFFFFFFF is 32 and 0xFF is
    // 8.
    interrupts_write(PSX_I_MASK_ADDR, 0x81, 0xFFFF);
    interrupts_write(PSX_I_MASK_ADDR, 0x01, 0xFFFFFFFF);
    interrupts_write(PSX_I_MASK_ADDR, 0x80, 0xFF);
    json t = run(R"({"cmd":"imask_trace","count":3})");
    EXPECT_EQ(t["total"].get<int>(), base["total"].get<int>() + 3);
    EXPECT_EQ(t["bit7_sets"].get<int>(), base["bit7_sets"].get<int>() + 2);
    EXPECT_EQ(t["bit7_clears"].get<int>(), base["bit7_clears"].get<int>() + 1);
    ASSERT_EQ(t["entries"].size(), 3u);
    EXPECT_EQ(t["entries"][0]["new"], "0x081");
    EXPECT_EQ(t["entries"][0]["w"], 16);
    EXPECT_EQ(t["entries"][1]["w"], 32);
    EXPECT_EQ(t["entries"][2]["w"], 8);
    EXPECT_EQ(t["entries"][2]["old"], "0x001");
    // Only the clear among the three, yet count still says three.
    t = run(R"({"cmd":"imask_trace","count":3,"only_b7c":1})");
    EXPECT_EQ(t["count"], 3);
    ASSERT_EQ(t["entries"].size(), 1u);
    EXPECT_EQ(t["entries"][0]["old"], "0x081");
    // A count below one still shows the newest write.
    t = run(R"({"cmd":"imask_trace","count":-4})");
    ASSERT_EQ(t["entries"].size(), 1u);
    EXPECT_EQ(t["entries"][0]["new"], "0x080");

    EXPECT_EQ(run(R"({"cmd":"istat_trace","count":0})")["entries"].size(), 0u);
    // The loop writes 0 to 4999, more than the ring holds. Its first write, 0, acknowledges every
    // line, which is why the blank raised later stands alone in "before".
    for (uint32_t k = 0; k < 5000; k++) interrupts_write(PSX_I_STAT_ADDR, k, 0xFFFFFFFF);
    t = run(R"({"cmd":"istat_trace","count":100000})");
    // The count is brought down to the 4096 entries the ring keeps, not echoed as asked.
    EXPECT_EQ(t["count"], 4096);
    ASSERT_EQ(t["entries"].size(), 4096u);
    EXPECT_EQ(t["entries"][0]["val"], "0x00000388");  // write 904: the oldest of the newest 4096
    EXPECT_EQ(t["entries"][4095]["val"], "0x00001387");
    // Raises bit 0 so that the next write has something to clear. The write of all ones after it
    // acknowledges nothing, so only_vbl passes over it and one of the two entries is left.
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    interrupts_write(PSX_I_STAT_ADDR, ~1u, 0xFFFFFFFF);
    interrupts_write(PSX_I_STAT_ADDR, ~0u, 0xFFFFFFFF);
    t = run(R"({"cmd":"istat_trace","count":2,"only_vbl":1})");
    ASSERT_EQ(t["entries"].size(), 1u);
    EXPECT_EQ(t["entries"][0]["val"], "0xFFFFFFFE");
    EXPECT_EQ(t["entries"][0]["before"], "0x001");
    EXPECT_EQ(t["entries"][0]["after"], "0x000");
    psx_irq_write_trace_set(0);
}

TEST(BiosCommands, GuestConsoleBytesAndTheEmptyHighLevelRing) {
    const uint64_t before = run(R"({"cmd":"guest_tty_dump","tail":0})")["total"];
    for (char c : std::string("hi\n")) psx_debug_port_put(uint8_t(c));
    json t = run(R"({"cmd":"guest_tty_dump"})");
    EXPECT_EQ(t["total"].get<uint64_t>(), before + 3);
    const std::string hex = t["hex"];
    // Bytes written earlier in the process may come first, so only the last six digits are
    // compared: 68, 69 and 0a are "h", "i" and the line break.
    EXPECT_EQ(hex.substr(hex.size() - 6), "68690a");
    t = run(R"({"cmd":"guest_tty_dump","tail":2})");
    EXPECT_EQ(t["tail"], 2);
    EXPECT_EQ(t["hex"], "690a");
    // A negative tail is taken as 0 and gives no bytes, while leaving the key out gives the bytes
    // kept so far.
    t = run(R"({"cmd":"guest_tty_dump","tail":-1})");
    EXPECT_EQ(t["tail"], 0);
    EXPECT_EQ(t["hex"], "");
    t = run(R"({"cmd":"hle_dump"})");
    EXPECT_EQ(t["backend"], "LLE (recompiled BIOS)");
    EXPECT_EQ(t["total"], 0);
    t = run(R"({"cmd":"hle_dump","tail":8,"since":0})");
    EXPECT_EQ(t["entries"].size(), 0u);
    EXPECT_EQ(t["truncated"], 0);
}

// The switches keep only their own ranges; the counts are the pump's.
TEST(TurboLoads, TheAudioSinkCommandStoresOnlyItsRangesAndReportsThePump) {
    // The cases run in order and each builds on the state left by the last. In the second, 2, -1
    // and 20000 are all out of range, so the 1, 1 and 0 of the first still stand; 10000 is still
    // accepted.
    struct Case {
        const char* request;
        int enabled, force, quiet_ms;
    } cases[] = {
        {R"({"cmd":"turbo_audio_sink","n":1,"force":1,"quiet_ms":0})", 1, 1, 0},
        {R"({"cmd":"turbo_audio_sink","n":2,"force":-1,"quiet_ms":20000})", 1, 1, 0},
        {R"({"cmd":"turbo_audio_sink","quiet_ms":10000})", 1, 1, 10000},
        {R"({"cmd":"turbo_audio_sink","n":0,"force":0,"quiet_ms":-1})", 0, 0, 10000},
        {R"({"cmd":"turbo_audio_sink"})", 0, 0, 10000},
    };
    for (const Case& c : cases) {
        const json r = run(c.request);
        ASSERT_EQ(r["ok"], true) << c.request;
        EXPECT_EQ(r["enabled"], c.enabled) << c.request;
        EXPECT_EQ(r["sound"]["force"], c.force) << c.request;
        EXPECT_EQ(r["sound"]["quiet_ms"], c.quiet_ms) << c.request;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.enabled);
    }
    // The pump is asked directly, and the command must then report the same counts.
    AudioPumpStats st{};
    psx_audio_pump_stats(&st);
    const json r = run(R"({"cmd":"turbo_audio_sink"})");
    EXPECT_EQ(r["active"], 0);
    EXPECT_EQ(r["discarded_spu_frames"], st.discarded_spu_frames);
    EXPECT_EQ(r["sound"]["kept"], st.kept);
    EXPECT_EQ(r["sound"]["held"], 0);
}

TEST(TurboLoads, OnlyZeroOrOneIsStored) {
    EXPECT_EQ(run(R"({"cmd":"turbo_loads","n":1})")["enabled"], 1);
    // 7 is not a valid setting, so the reply still shows the 1 stored just before.
    EXPECT_EQ(run(R"({"cmd":"turbo_loads","n":7})")["enabled"], 1);
    const uint64_t kept = g_turbo_loads_frames;
    // The larger value does not fit in 32 bits, so a reply that narrowed the frame count would
    // fail here.
    for (uint64_t frames : {uint64_t(0), uint64_t(1234567890123)}) {
        g_turbo_loads_frames = frames;
        const json t = run(R"({"cmd":"turbo_loads","n":0})");
        EXPECT_EQ(t["enabled"], 0);
        EXPECT_EQ(t["turbo_frames"], frames) << "the frames run engaged";
    }
    // The frame count belongs to the running program, so the value it had before the loop is put
    // back.
    g_turbo_loads_frames = kept;
}
