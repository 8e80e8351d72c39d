// What the core fills of the scheduler's, the bus's and the coprocessor's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "psx_device_bus.h"
#include "psx_gte_faces.h"
#include "psx_machine_links.h"

extern "C" const int core_gte_faces_filled;

extern "C" const void* const core_fills[] = {
    reinterpret_cast<const void*>(&psx_machine_wire),
    &core_gte_faces_filled,
};

namespace {

// The interrupt controller keeps no time of its own: its row stays empty.
constexpr FaceSlot device_slot(int device) {
    return {offsetof(PsxMachineLinks, device) + size_t(device) * sizeof(PsxSchedDeviceLinks),
            sizeof(PsxSchedDeviceLinks)};
}

PSX_FACE_FILL const FaceFill
    s_machine("psx_machine_links.h", "core/machine_wiring.cpp", reinterpret_cast<const void*>(&psx_machine_wire),
              &g_psx_machine_links, sizeof g_psx_machine_links,
              {device_slot(PSX_SCHED_SIO), device_slot(PSX_SCHED_CDROM), device_slot(PSX_SCHED_DMA),
               device_slot(PSX_SCHED_TIMERS), device_slot(PSX_SCHED_SPU), PSX_FACE_SLOT(PsxMachineLinks, dma_ask),
               PSX_FACE_SLOT(PsxMachineLinks, dma_list_alone), PSX_FACE_SLOT(PsxMachineLinks, dma_list_step),
               PSX_FACE_SLOT(PsxMachineLinks, spu_ctrl), PSX_FACE_SLOT(PsxMachineLinks, vblank),
               PSX_FACE_SLOT(PsxMachineLinks, freeze_service_point), PSX_FACE_SLOT(PsxMachineLinks, turn_spoil)});
PSX_FACE_FILL const FaceFill s_bus("psx_device_bus.h", "core/machine_wiring.cpp",
                                   reinterpret_cast<const void*>(&psx_machine_wire), &g_psx_device_bus,
                                   sizeof g_psx_device_bus);
PSX_FACE_FILL const FaceFill s_gte("psx_gte_faces.h", "core/core_gte_faces.cpp", &core_gte_faces_filled,
                                   &g_psx_gte_faces, sizeof g_psx_gte_faces,
                                   {PSX_FACE_SLOT(PsxGteFaces, gpu_dma_memory_contains)});

}  // namespace
