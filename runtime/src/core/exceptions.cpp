// Exception entry and the traps of guest code. A trap is the guest's own
// business: it goes through the exception vector as on the console. Only
// when nothing is installed there can the guest not take it; then the
// machine stops with a one-line report.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/log.h"
#include "core/io_fetch.h"
#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_dispatch.h"
#include "psx_event_interest.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_thread_ctx.h"
#include "psx_thread_fibers.h"
#include "psx_unit_links.h"
#include "vantro_atomic_file.h"

namespace {

// SR: the KU/IE pairs (current, previous, old) in bits 0..5.
constexpr uint32_t SR_IEC = 1u << 0;
constexpr uint32_t SR_MODE_STACK = 0x3Fu;
constexpr uint32_t SR_BEV = 1u << 22;
constexpr uint32_t SR_INT_MASK = 0xFF00u;  // IM0..IM7
constexpr uint32_t CAUSE_EXCCODE = 0x7Cu;
constexpr uint32_t CAUSE_BD = 1u << 31;
constexpr uint32_t CAUSE_IP2 = 1u << 10;
constexpr uint32_t COP2_COMMAND = 0x25u;  // instruction bits 25..31 of a GTE command

// The kernel's thread tables, as the BIOS lays them out in low RAM.
constexpr uint32_t K_PCB_PTR = 0x108u;  // -> word holding the current TCB address
constexpr uint32_t K_TCB_TABLE = 0x110u;
constexpr uint32_t K_TCB_TABLE_SIZE = 0x114u;
constexpr uint32_t TCB_BYTES = 0xC0u;
constexpr uint32_t TCB_REGS = 0x08u;
constexpr uint32_t TCB_EPC = 0x88u;
constexpr uint32_t TCB_HI = 0x8Cu;
constexpr uint32_t TCB_LO = 0x90u;
constexpr uint32_t TCB_SR = 0x94u;
constexpr uint32_t TCB_CAUSE = 0x98u;
constexpr uint32_t TCB_SAVED_SR_BITS = 0x404u;  // IM2 | IEp: the thread resumes enabled
constexpr uint32_t SR_LEAVE_CRITICAL = 0x401u;  // IM2 | IEc

constexpr uint32_t SYSCALL_ENTER_CRITICAL = 1;
constexpr uint32_t SYSCALL_EXIT_CRITICAL = 2;
constexpr uint32_t SYSCALL_CHANGE_THREAD = 3;

enum Reg { R_V0 = 2, R_A0 = 4, R_A1 = 5, R_T9 = 25, R_RA = 31 };

struct ExceptionState {
    int rfe_escape;  // an rfe happened since the trampoline last asked
    int halted;
    uint32_t unaligned_hits;
    uint32_t break_count, break_first_pc, break_first_code;
    std::string report_path = "psx_crash.txt";
};
ExceptionState s_exc;

}  // namespace

// Exceptions entered and not yet left by rfe (the phase sampler reads it);
// a bound call reads it in line before and after its callee.
PsxSampledWord<int> g_psx_exception_depth;

namespace {

inline uint32_t vector_of(const CPUState* cpu) {
    return (cpu->cop0[PSX_COP0_SR] & SR_BEV) ? PSX_EXC_VECTOR_ROM : PSX_EXC_VECTOR_RAM;
}

inline uint32_t peek(uint32_t addr) {
    uint32_t w = 0;
    return psx_peek_word(addr, &w) ? w : 0;
}

// Address of the current TCB when the kernel's tables look sane, else 0.
uint32_t current_tcb() {
    const uint32_t table = peek(K_TCB_TABLE);
    const uint32_t size = peek(K_TCB_TABLE_SIZE);
    if (!table || !size || size % TCB_BYTES || size > g_psx_ram_size) return 0;
    const uint32_t tcb = psx_sched_current_tcb_raw();
    if (!tcb || tcb < table || tcb - table >= size || (tcb - table) % TCB_BYTES) return 0;
    uint32_t probe;
    if (!psx_peek_word(tcb + TCB_BYTES - 4, &probe)) return 0;
    return tcb;
}

bool tcb_in_table(uint32_t tcb) {
    const uint32_t table = peek(K_TCB_TABLE), size = peek(K_TCB_TABLE_SIZE);
    uint32_t probe;
    return table && tcb >= table && tcb - table < size && (tcb - table) % TCB_BYTES == 0 &&
        psx_peek_word(tcb + TCB_BYTES - 4, &probe);
}

void tcb_save(const CPUState* cpu, uint32_t tcb, uint32_t epc, uint32_t sr) {
    for (uint32_t r = 0; r < 32; ++r) psx_host_write_word(tcb + TCB_REGS + 4 * r, cpu->gpr[r]);
    psx_host_write_word(tcb + TCB_EPC, epc);
    psx_host_write_word(tcb + TCB_HI, cpu->hi);
    psx_host_write_word(tcb + TCB_LO, cpu->lo);
    psx_host_write_word(tcb + TCB_SR, sr);
    psx_host_write_word(tcb + TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    psx_thread_ctx_note(0, tcb, epc, cpu, sr);
}

// The instruction at pc sits in the delay slot of the word before it: a
// trap there reports the branch (EPC) with Cause BD, as the CPU does.
bool in_delay_slot(uint32_t pc) {
    const uint32_t w = peek(pc - 4), op = w >> 26;
    if (op == 0) return (w & 0x3E) == 0x08;  // JR, JALR
    return (op >= 1 && op <= 7);             // REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ
}

// Delivers a trap to the guest or, when it has no handler, stops the machine.
int trap(CPUState* cpu, uint32_t exccode, uint32_t epc, uint32_t badvaddr, const char* report) {
    if (!psx_exception_vector_ready(cpu)) psx_fatal_halt(report);
    const bool ds = epc && in_delay_slot(epc);
    psx_exception_enter(cpu, exccode, ds ? epc - 4 : epc, ds ? 1 : 0, badvaddr);
    return 1;
}

constexpr uint32_t UNALIGNED_REPORTS = 3;  // lines on standard error before the rest go quietly

}  // namespace

extern "C" {

void psx_exception_enter(CPUState* cpu, uint32_t exccode, uint32_t epc, int in_delay_slot, uint32_t badvaddr) {
    if (g_psx_turn_watch) [[unlikely]]
        psx_turn_spoil();
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    sr = (sr & ~SR_MODE_STACK) | ((sr << 2) & SR_MODE_STACK);
    uint32_t cause = cpu->cop0[PSX_COP0_CAUSE] & ~(CAUSE_EXCCODE | CAUSE_BD);
    cause |= (exccode << 2) & CAUSE_EXCCODE;
    if (in_delay_slot) cause |= CAUSE_BD;
    if ((i_stat & i_mask & PSX_IRQ_LINE_MASK) != 0) cause |= CAUSE_IP2;
    else cause &= ~CAUSE_IP2;
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    // The caller passes the branch's address for a delay-slot fault, so the
    // branch is re-executed on return.
    cpu->cop0[PSX_COP0_EPC] = epc;
    if (exccode == PSX_EXC_ADEL || exccode == PSX_EXC_ADES) cpu->cop0[PSX_COP0_BADVADDR] = badvaddr;
    cpu->pc = vector_of(cpu);
    ++g_psx_exception_depth;
}

int psx_interrupt_delivery_needed(CPUState* cpu) {
    uint32_t& cause = cpu->cop0[PSX_COP0_CAUSE];
    if ((i_stat & i_mask & PSX_IRQ_LINE_MASK) != 0) cause |= CAUSE_IP2;
    else cause &= ~CAUSE_IP2;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    return (sr & SR_IEC) && (cause & sr & SR_INT_MASK) != 0;
}

int psx_interrupt_deliver_pending(CPUState* cpu, uint32_t resume_pc) {
    if (!psx_interrupt_delivery_needed(cpu)) return 0;
    // The kernel's handler steps over a GTE command at EPC, taking it as run
    // (on the console it completes in the pipeline); ours has not run yet, so
    // the interrupt waits until it has.
    uint32_t insn;
    if (psx_peek_word(resume_pc, &insn) && (insn >> 25) == COP2_COMMAND) {
        if (g_psx_event_interest) [[unlikely]]
            g_psx_core_observer.irq_gate(3);
        return 0;
    }
    if (g_psx_event_interest) [[unlikely]]
        g_psx_core_observer.irq_deliver(resume_pc);
    ++g_irq_deliver_count;
    if (i_stat & i_mask & (1u << PSX_IRQ_VBLANK)) ++g_vblank_deliver_count;
    psx_exception_enter(cpu, PSX_EXC_INT, resume_pc, 0, 0);
    return 1;
}

int psx_exception_vector_ready(const CPUState* cpu) { return peek(vector_of(cpu)) != 0; }

int psx_get_in_exception(void) { return g_psx_exception_depth > 0; }
int psx_exception_depth(void) { return g_psx_exception_depth; }

uint32_t psx_sched_current_tcb(const CPUState*) { return current_tcb(); }

uint32_t psx_sched_current_tcb_raw(void) {
    const uint32_t pcb = peek(K_PCB_PTR);
    return pcb ? peek(pcb) : 0;
}
int psx_sched_tcb_valid(uint32_t tcb) { return tcb && tcb_in_table(tcb); }

void psx_exceptions_leave_all(void) {
    g_psx_exception_depth = 0;
    s_exc.rfe_escape = 0;
}

void psx_exceptions_reset(void) {
    g_psx_exception_depth = 0;
    s_exc.rfe_escape = 0;
    s_exc.unaligned_hits = 0;
    s_exc.break_count = s_exc.break_first_pc = s_exc.break_first_code = 0;
}

int psx_syscall(CPUState* cpu, uint32_t) {
    const uint32_t pc = cpu->pc;
    const uint32_t code = cpu->gpr[R_A0];
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    if (code == SYSCALL_ENTER_CRITICAL) {
        cpu->gpr[R_V0] = sr & SR_IEC;
        sr &= ~SR_IEC;
        cpu->pc = 0;
        return 0;
    }
    if (code == SYSCALL_EXIT_CRITICAL) {
        if (uint32_t tcb = current_tcb()) tcb_save(cpu, tcb, pc + 4, sr | TCB_SAVED_SR_BITS);
        sr |= SR_LEAVE_CRITICAL;
        cpu->pc = 0;
        return 0;
    }
    if (code == SYSCALL_CHANGE_THREAD) {
        const uint32_t cur = current_tcb();
        const uint32_t next = cpu->gpr[R_A1];
        if (cur && tcb_in_table(next)) {
            // A unit's native side under comparison unwinds rather than switch threads.
            if (g_psx_unit_links.shadow_thread_switch_bail()) return 0;
            g_psx_core_observer.thread_switch(cpu, next);
            cpu->gpr[R_V0] = 1;  // what ChangeThread returns to the thread when it resumes
            // Saved as the system call's exception pushed it, so the restore's pop
            // gives the thread back its own interrupt enable.
            tcb_save(cpu, cur, pc + 4, (sr & ~SR_MODE_STACK) | ((sr << 2) & SR_MODE_STACK));
            psx_host_write_word(peek(K_PCB_PTR), next);
            for (uint32_t r = 1; r < 32; ++r) cpu->gpr[r] = peek(next + TCB_REGS + 4 * r);
            cpu->gpr[0] = 0;
            cpu->hi = peek(next + TCB_HI);
            cpu->lo = peek(next + TCB_LO);
            const uint32_t tsr = peek(next + TCB_SR);
            sr = (tsr & ~0xFu) | ((tsr >> 2) & 0xFu);  // as the kernel's return from exception leaves it
            cpu->pc = peek(next + TCB_EPC);
            psx_thread_ctx_note(1, next, cpu->pc, cpu, sr);
            // On fibers this chain waits here for its thread's next turn.
            if (psx_thread_fibers_active() && psx_thread_fibers_switch(cpu, cur, next, pc + 4)) {
                cpu->pc = 0;
                return 0;
            }
            return 1;
        }
    }
    char report[96];
    std::snprintf(report, sizeof report, "SYSCALL %u with no handler @ PC=0x%08X", code, pc);
    return trap(cpu, PSX_EXC_SYSCALL, pc, 0, report);
}

int psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    char report[80];
    std::snprintf(report, sizeof report, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFFu);
    trap(cpu, PSX_EXC_BREAK, pc, 0, report);
    if (s_exc.break_count++ == 0) {
        s_exc.break_first_pc = pc;
        s_exc.break_first_code = code;
    }
    return 1;
}

void psx_break_guest_vector_stats(uint32_t out[3]) {
    if (!out) return;
    out[0] = s_exc.break_count;
    out[1] = s_exc.break_first_pc;
    out[2] = s_exc.break_first_code;
}

int psx_arith_overflow(CPUState* cpu) {
    const uint32_t pc = cpu->pc;
    char report[48];
    std::snprintf(report, sizeof report, "OVERFLOW @ PC=0x%08X", pc);
    return trap(cpu, PSX_EXC_OVF, pc, 0, report);
}

// Every call ends in the guest's address-error exception or a halt, never
// in a return as if the access had been made; only the report line is
// limited. A store (SB..SWR at pc) is an ADES, a load an ADEL.
int psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc) {
    const uint32_t op = peek(pc) >> 26;
    const bool store = op >= 0x28 && op <= 0x2E;
    char report[160];
    std::snprintf(report, sizeof report, "%s: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%u)",
                  store ? "ADES" : "ADEL", addr, pc, cpu->gpr[R_RA], cpu->gpr[R_V0], cpu->gpr[R_A0], cpu->gpr[R_T9],
                  ++s_exc.unaligned_hits);
    if (psx_exception_vector_ready(cpu) && s_exc.unaligned_hits <= UNALIGNED_REPORTS)
        PSX_W(MAIN, "%s (the guest takes the address error)\n", report);
    return trap(cpu, store ? PSX_EXC_ADES : PSX_EXC_ADEL, pc, addr, report);
}

int psx_bus_error(CPUState* cpu, uint32_t pc, int is_data) {
    char report[48];
    std::snprintf(report, sizeof report, "BUS ERROR @ PC=0x%08X", pc);
    if (is_data) return trap(cpu, PSX_EXC_DBE, pc, 0, report);
    // A fetch that faults is in a delay slot only when the code ran into it
    // from a branch just before; a jump's target never is. No BadVaddr.
    if (!psx_exception_vector_ready(cpu)) psx_fatal_halt(report);
    const bool ds = psx_fetch_answers(pc - 4) && in_delay_slot(pc);
    psx_exception_enter(cpu, PSX_EXC_IBE, ds ? pc - 4 : pc, ds ? 1 : 0, 0);
    return 1;
}

int psx_fetch_answers(uint32_t pc) {
    if (pc >= 0xC0000000u) return 0;  // the cache-control segment holds no code
    const uint32_t p = pc & 0x1FFFFFFFu;
    return p < 0x00800000u || (p >= 0x1F000000u && p < 0x1F800000u) || (p >= 0x1FC00000u && p < 0x1FC80000u) ||
        psx_io_fetch::answers(p);
}

void psx_rfe(CPUState* cpu) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    if (g_psx_exception_depth > 0) --g_psx_exception_depth;
    psx_rfe_mark_escape();
    g_psx_core_observer.restore_event(1, cpu->cop0[PSX_COP0_EPC], uint32_t(g_psx_exception_depth));
}

void psx_rfe_mark_escape(void) { s_exc.rfe_escape = 1; }

int psx_rfe_escape_pending(void) { return s_exc.rfe_escape; }

int psx_rfe_escape_take(void) {
    const int r = s_exc.rfe_escape;
    s_exc.rfe_escape = 0;
    return r;
}

void psx_fatal_set_report_path(const char* path) { s_exc.report_path = path ? path : "psx_crash.txt"; }

PsxFatalHaltHook g_psx_fatal_halt_hook = nullptr;

void psx_fatal_halt(const char* reason) {
    if (!s_exc.halted && g_psx_fatal_halt_hook) g_psx_fatal_halt_hook(reason);
    if (!reason) reason = "fatal halt";
    if (!s_exc.halted) {
        s_exc.halted = 1;
        const std::string line = std::string(reason) + "\n";
        vantro_atomic_file_store(s_exc.report_path.c_str(), line.data(), line.size());
        PSX_E(MAIN, "%s\n", reason);
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // extern "C"
