// The interrupt controller's register face and exception delivery (core/irq_regs.cpp,
// irq_check.cpp and exceptions.cpp); the lines themselves are the machine's
// (psx_irq_lines.h).
#pragma once
#include <cstdint>

#include "psx_irq_lines.h"

struct CPUState;

extern "C" {

// Exception codes (Cause bits 2..6).
enum PsxExcCode : uint32_t {
    PSX_EXC_INT = 0,
    PSX_EXC_ADEL = 4,  // address error on load or fetch
    PSX_EXC_ADES = 5,  // address error on store
    PSX_EXC_IBE = 6,   // bus error on fetch
    PSX_EXC_DBE = 7,   // bus error on data
    PSX_EXC_SYSCALL = 8,
    PSX_EXC_BREAK = 9,
    PSX_EXC_RI = 10,
    PSX_EXC_CPU = 11,
    PSX_EXC_OVF = 12,
};

extern uint64_t psx_hr_interrupt_at_calls;
// Non-zero: translated code calls the interrupt check at every block end,
// not only when an interrupt could be taken (tests that watch block ends).
extern int32_t g_psx_check_every_block_end;

void interrupts_init(void);
// Register face for 0x1F801070 (I_STAT) and 0x1F801074 (I_MASK). A write
// touches only the bits in lanes (the byte lanes of a narrow store); an
// I_STAT write acknowledges the lines written as 0.
uint32_t interrupts_read(uint32_t paddr);
void interrupts_write(uint32_t paddr, uint32_t value, uint32_t lanes);
// The same once the devices with an event due have been brought (the bus's
// catch-up before every register access).
uint32_t interrupts_read_now(uint32_t paddr);
// The same with psx_sched_quiet(PSX_SCHED_SIO) already asked (the bus's
// catch-up answers it in the same call).
uint32_t interrupts_read_quiet(uint32_t paddr, int port_quiet);
void interrupts_write_now(uint32_t paddr, uint32_t value, uint32_t lanes);
// The pad ticks of up to n I_STAT reads taken at once (a skipped poll loop):
// the reads counted before one whose tick changes I_STAT; that read has had
// its tick, and the next I_STAT read takes none.
uint64_t interrupts_istat_polls(uint64_t n);

// The interrupt check of translated code at control transfers. When an
// enabled interrupt is pending it enters the exception and runs the handler
// as a nested dispatch (psx_dispatch_exception_nested) until its rfe returns.
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);
int psx_interrupt_delivery_needed(CPUState* cpu);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);
// Checks, fast returns on SR, fast returns with nothing pending, middle-path
// checks, full evaluations, deliveries; null outs are skipped.
void psx_interrupt_check_path_diag(uint64_t* checks, uint64_t* fsr, uint64_t* fnone, uint64_t* mid, uint64_t* eval,
                                   uint64_t* deliv);
int psx_get_in_exception(void);
// Exceptions entered and not yet left by rfe: a dispatch opened inside a
// handler knows by it when the handler's rfe has left it.
int psx_exception_depth(void);
// A new session: no exception in progress, no escape marked, counters zero.
void psx_exceptions_reset(void);
// The scheduler escaped out of every nested handler: none is running any more.
void psx_exceptions_leave_all(void);

// Exception entry: EPC = epc (the caller passes the branch's address when the
// fault is in its delay slot, and in_delay_slot sets Cause BD), Cause ExcCode,
// the SR mode stack pushed, BadVaddr for address errors, pc = vector (BEV).
void psx_exception_enter(CPUState* cpu, uint32_t exccode, uint32_t epc, int in_delay_slot, uint32_t badvaddr);
// Enters the interrupt exception with EPC = resume_pc when an enabled
// interrupt is pending; 1 when delivered (cpu->pc is the vector), else 0.
// Not while the instruction at resume_pc is a GTE command: the kernel would
// step over it as already run.
int psx_interrupt_deliver_pending(CPUState* cpu, uint32_t resume_pc);
// 1 when the vector the next exception would take holds code (the word at
// 0x80000080, or at 0xBFC00180 while SR.BEV is set, is not 0).
int psx_exception_vector_ready(const CPUState* cpu);

// Translated-code traps. The guest takes each as its exception through the
// vector when psx_exception_vector_ready; the result is then 1, cpu->pc is
// the vector and the caller leaves its function at once. When the guest
// cannot take it the one-line report goes to the crash file and the machine
// halts (psx_fatal_halt).
// The second argument is unused (translated code passes v0); the function
// code is in a0.
int psx_syscall(CPUState* cpu, uint32_t unused);
/* The current thread control block when the kernel's thread tables look sane, else 0. */
uint32_t psx_sched_current_tcb(const CPUState* cpu);
/* The same block as the kernel's process word names it, unchecked (0 only when a
   pointer reads 0): the diagnostics record what the guest holds, even while its
   tables are being built or are torn. */
uint32_t psx_sched_current_tcb_raw(void);
/* 1 when tcb is one of the kernel's thread control blocks. */
int psx_sched_tcb_valid(uint32_t tcb);
int psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
int psx_arith_overflow(CPUState* cpu);  // faulting pc in cpu->pc
int psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc);
int psx_bus_error(CPUState* cpu, uint32_t pc, int is_data);
// 1 where an instruction fetch is answered (RAM and its mirrors, the
// expansion region, the BIOS ROM); anywhere else it ends in a bus error.
int psx_fetch_answers(uint32_t pc);
// Counts, first pc and first code of breaks routed to the guest vector.
void psx_break_guest_vector_stats(uint32_t out[3]);

// rfe: pops the SR mode stack and marks the escape for the trampoline.
void psx_rfe(CPUState* cpu);
// 1 once after an rfe was marked (psx_rfe_mark_escape), clearing the mark.
int psx_rfe_escape_take(void);
// 1 while an rfe is marked and not yet taken (the mark stays).
int psx_rfe_escape_pending(void);

// Where psx_fatal_halt writes its line ("psx_crash.txt" unless changed).
void psx_fatal_set_report_path(const char* path);
[[noreturn]] void psx_fatal_halt(const char* reason);
// Called once, on the first halt, before the process ends (the run report).
typedef void (*PsxFatalHaltHook)(const char* reason);
extern PsxFatalHaltHook g_psx_fatal_halt_hook;

}  // extern "C"
