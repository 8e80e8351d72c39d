// Every routine of the built-in BIOS, native against interpreted.
#include "bios_diff.h"

#include <algorithm>

// The harness sees every block end of native code, not only those where an
// interrupt could be taken.
[[maybe_unused]] const bool s_every_block_end = [] {
    g_psx_check_every_block_end = 1;
    return true;
}();

extern "C" void __wrap_psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc) {
    bios_diff_detail::Recorder& r = bios_diff_detail::rec();
    if (r.at_check) r.at_check(cpu);
    if (r.on && r.cache_off) bios_diff_detail::icache_model_off();
    if (r.on && r.run && r.run->checks.size() < bios_diff_detail::MAX_RECORDS)
        r.run->checks.push_back({resume_pc, psx_get_cycle_count()});
    __real_psx_check_interrupts_at(cpu, resume_pc);
}

namespace {

TEST(BiosDiff, EveryRoutineAgreesWithTheInterpreter) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    ASSERT_GT(t.routine_count, 0u);
    // Routines random states cannot run alike on both sides, one a line in
    // address order; each has tests of its own from real states.
    const uint32_t stores_anywhere[] = {
        0x514,      0x540,      0x5B8,  // the memory fill and the zeroed allocation's tail store over the kernel's own code (test_kernel)
        0xF28,      0xF40,      0xFF8,      0x1000,  // CD interrupt trap ends and GetStat store through the driver's pointer (test_kdrv_cd)
        0x1594,  // the CD-ROM driver's start-up waits for the drive's interrupt, taken at different points (test_kdrv_cd)
        0x2BAC,     0x2CF8,     0x2F9C,     0x30EC,  // card steps reach SIO0 through the dispatcher's v1: a random one faults mid-block, and the fault's vector stub is charged 1 natively, 3 interpreted (test_kdrv_card)
        0x40C4,      // the pad initialisation clears two buffers a random state puts anywhere (test_kdrv_pad)
        0x1FC0175C,  // the card directory commit resumes a random jump buffer, a jump to 0 resumed apart (card tests)
        0x1FC02FB8,  // the CD start-up waits for the drive's interrupt, which the interpreted run never takes (boot tests)
        0x1FC036E0,  // the CD read faults storing through a random file entry after the interpreter charged both blocks (test_rom2_cdfs)
        0x1FC03F00, 0x1FC03FB0, 0x1FC03FD4, 0x1FC04080, 0x1FC04270,  // the file layer calls the routines of
        0x1FC044D0, 0x1FC04538, 0x1FC045E0, 0x1FC046C0, 0x1FC04840,  // random device records, jumps to nowhere
        0x1FC04974, 0x1FC04AA8, 0x1FC04B2C, 0x1FC04B84, 0x1FC04C0C,  // (test_rom2_files)
        0x1FC04CBC, 0x1FC04CF0, 0x1FC04D1C, 0x1FC04DA0, 0x1FC04DCC, 0x1FC04F1C, 0x1FC04FA4, 0x1FC050DC,
        0x1FC04330,  // the return to the boot context restores a random saved context (test_rom2_files)
        0x1FC051CC, 0x1FC051F8, 0x1FC052E4, 0x1FC052F4,  // the GPU routines read a status word that depends on
        0x1FC053C4, 0x1FC05474, 0x1FC054A0, 0x1FC054F4,  // what the GPU did before (test_rom2_files)
        0x1FC066EC,  // the context restore returns to the ra of a random buffer, a jump to nowhere (thread tests)
        0x1FC06924,  // a thread switch to a random block: the core refuses it, the kernel serves it another way (thread programs)
        0x1FC09028,  // the formatter's visible text faults loading through a random argument pointer after the interpreter charged the block (test_format)
        0x1FC0D0A4,  // the music effect pass's arpeggio goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D140,  // the music effect pass's arpeggio on x goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D168,  // the music effect pass's arpeggio on y goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D174,  // the music effect pass's period decrease goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D198,  // the music effect pass's period increase goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D1B8,  // the music effect pass's slide and tone portamento goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D29C,  // the music effect pass's slide and vibrato goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0D2F8,  // the music effect pass's vibrato goes on through the pass's loop with a random channel count and record (test_shell_music)
        0x1FC0DD00,  // the music row command tone portamento goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DD34,  // the music channel loop's join goes on with a random channel count, record and voice (test_shell_music)
        0x1FC0DD48,  // the music row command vibrato goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DD84,  // the music row command tremolo goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DDC0,  // the music row command sample offset goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DDD0,  // the music row command position jump goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DDF0,  // the music row command volume goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DE50,  // the music row command pattern break goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DE70,  // the music row command extended goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DEA0,  // the music row command fine slide up goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DF00,  // the music row command vibrato waveform goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DF18,  // the music row command finetune goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DF68,  // the music row command tremolo waveform goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DF80,  // the music row command fine volume up goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DFAC,  // the music row command fine volume down goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DFD4,  // the music row command pattern delay goes on through the channel loop with a random channel count, record and voice (test_shell_music)
        0x1FC0DFDC,  // the music row command speed goes on through the channel loop with a random channel count, record and voice (test_shell_music)
    };
    for (uint32_t i = 0; i < t.routine_count; i++) {
        const uint32_t a = t.routines[i].name_addr;
        const bool skip =
            std::find(std::begin(stores_anywhere), std::end(stores_anywhere), a) != std::end(stores_anywhere);
        if (!skip) bios_diff(a);
    }
}

}  // namespace
