// Interrupt controller and exception delivery. Built in
// runtime/src/core/interrupts.cpp and exceptions.cpp.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

enum PsxIrqLine {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO0 = 7,
    PSX_IRQ_SIO1 = 8,
    PSX_IRQ_SPU = 9,
    PSX_IRQ_LIGHTPEN = 10,
    PSX_IRQ_LINES = 11,
};
constexpr uint32_t PSX_IRQ_LINE_MASK = 0x7FFu;
constexpr uint32_t PSX_I_STAT_ADDR = 0x1F801070u;
constexpr uint32_t PSX_I_MASK_ADDR = 0x1F801074u;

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

extern uint32_t i_stat;
extern uint32_t i_mask;
extern uint64_t g_vblank_raise_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_vblank_ack_count;
extern uint64_t g_irq_deliver_count;
extern uint64_t psx_hr_interrupt_at_calls;
// Non-zero: translated code calls the interrupt check at every block end,
// not only when an interrupt could be taken (tests that watch block ends).
extern int32_t g_psx_check_every_block_end;

void interrupts_init(void);
// The lines, the counters and the blank's count at power-on; interrupts_init
// also clears what the register face keeps.
void interrupts_reset_lines(void);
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
// The scheduled events: the vertical blank (IRQ 0 and gpu_vblank_tick) once
// per g_psx_vblank_cycles.
void interrupts_advance(uint32_t cycles);
// Cycles from now to the next vertical blank (0 when it is due).
uint32_t interrupts_cycles_to_vblank(void);
// The scheduler's face: the same from the controller's own time.
uint32_t interrupts_cycles_to_event(void);
uint32_t interrupts_get_cycles_since_vblank(void);
// The same without bringing the controller up to now when no vertical blank
// lies between its own time and now (the value is what the sync would give).
uint32_t interrupts_peek_cycles_since_vblank(void);
// After a state load: Cause IP2 from the restored registers, devices serviced
// at the next charge.
void interrupts_resync_after_restore(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);

void psx_irq_raise(int line, int note);
void psx_irq_clear(int line);
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2(void);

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

// State section 4: I_STAT, I_MASK, cycles since the vertical blank (12 bytes; 8 accepted).
// Bits outside the lines or a count past a frame are refused; a refused
// payload changes nothing.
uint32_t interrupts_snapshot_bytes(void);
void interrupts_snapshot_write(uint8_t* dst);
int interrupts_snapshot_validate(const uint8_t* data, uint32_t len);
int interrupts_snapshot_read(const uint8_t* data, uint32_t len);

}  // extern "C"
