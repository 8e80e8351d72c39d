// The scheduler's headroom counters (read by the diagnostics): service
// requests by reason (other, GPU hold, register access, observation); the
// earliest deadline at a service that ran devices, by kind (vertical blank,
// timer, CD, DMA, SIO, SPU, capture, cycle sample, unknown), then the services
// that found nothing due yet; services inside a GPU hold.
#pragma once
#include <cstdint>

extern "C" {
extern uint64_t psx_hr_service_requests[4];
extern uint64_t psx_hr_service_deadlines[10];
extern uint64_t psx_hr_gpu_hold_implicit_services;
// The post-load probe's view of device servicing, counted only while the
// switch is 1: device advances, the cycles they covered, the largest one
// (its reader resets it) and the services that had work.
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_adv_calls, g_plp_adv_sum, g_plp_svc_calls;
extern uint32_t g_plp_adv_max_chunk;
// The sound unit's sample event the scheduler keeps: its period, and the
// deadlines asked, the dues checked and the advances pumped.
constexpr uint32_t SPU_CYCLES_PER_SAMPLE = 768u;  // 33,868,800 / 44,100
extern uint64_t g_spu_sample_deadline_queries;
extern uint64_t g_spu_sample_service_checks;
extern uint64_t g_spu_sample_service_pumps;
// Bus cycles a DMA linked list took from the CPU that it has not paid yet.
extern uint32_t g_psx_dma_cpu_steal;
}
