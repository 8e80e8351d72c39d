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
};

extern uint32_t i_stat;
extern uint32_t i_mask;

void interrupts_init(void);
void psx_irq_raise(int line, int note);
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2(void);

void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);
int psx_get_in_exception(void);

// Exception entry: EPC (the branch when in_delay_slot), Cause ExcCode and BD,
// the SR mode stack pushed, BadVaddr for address errors, pc = vector (BEV).
void psx_exception_enter(CPUState* cpu, uint32_t exccode, uint32_t epc, int in_delay_slot,
                         uint32_t badvaddr);
// Enters the interrupt exception with EPC = resume_pc when an enabled
// interrupt is pending; 1 when delivered (cpu->pc is the vector), else 0.
int psx_interrupt_deliver_pending(CPUState* cpu, uint32_t resume_pc);

int psx_syscall(CPUState* cpu, uint32_t arg);
[[noreturn]] void psx_fatal_halt(const char* reason);

}  // extern "C"
