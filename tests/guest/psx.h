/* Small helpers for C guest programs: volatile register access, no libc. */
#ifndef PSXV_GUEST_PSX_H
#define PSXV_GUEST_PSX_H
/* Gives guest programs short integer types and reaches the hardware registers through volatile
   pointers, so the compiler keeps each access. GP0 and GPUREAD share one address, as do GP1 and
   GPUSTAT: a write sends a command, a read returns data or status. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef int s32;

#define IO32(a) (*(volatile u32*)(a))
#define IO16(a) (*(volatile u16*)(a))
#define IO8(a) (*(volatile u8*)(a))

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define GPUREAD IO32(0x1F801810)
#define GPUSTAT IO32(0x1F801814)
#define I_STAT IO32(0x1F801070)
#define I_MASK IO32(0x1F801074)
#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)
#define D6_MADR IO32(0x1F8010E0)
#define D6_BCR IO32(0x1F8010E4)
#define D6_CHCR IO32(0x1F8010E8)
#define DPCR IO32(0x1F8010F0)
#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define T2_VALUE IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)
#endif
