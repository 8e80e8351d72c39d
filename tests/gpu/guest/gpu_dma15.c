/* Sends the textured scene's GP0 words as a DMA channel 2 linked list (nodes
 * of up to 15 words, commands free to span nodes) and waits for the channel. */
#include "psx.h"
#include "gpu_scene15.h"

#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)
#define DPCR IO32(0x1F8010F0)
#define CHCR_START_LIST 0x01000401u
#define CHCR_BUSY 0x01000000u
#define LIST_END 0x00FFFFFFu
#define NODE_WORDS 15

static u32 list[2048];

int main(void) {
    u32 n = sizeof scene / sizeof scene[0], i, at = 0, head = 0, used = 0;
    for (i = 0; i < n; i++)
        if (scene[i][0]) GP1 = scene[i][1];
    for (i = 0; i < n; i++) {
        if (scene[i][0]) continue;
        if (used == 0) {
            head = at++;
            list[head] = LIST_END;
        }
        list[at++] = scene[i][1];
        if (++used == NODE_WORDS) {
            list[head] = (used << 24) | ((u32)&list[at] & 0xFFFFFF);
            used = 0;
        }
    }
    if (used) list[head] = (used << 24) | LIST_END;
    else list[at] = LIST_END; /* an empty last node ends the list */
    GP1 = 0x04000002;         /* DMA direction: CPU to GP0 */
    DPCR |= 0x800;
    D2_MADR = (u32)&list[0] & 0xFFFFFF;
    D2_BCR = 0;
    D2_CHCR = CHCR_START_LIST;
    while (D2_CHCR & CHCR_BUSY) {}
    while (!(GPUSTAT & (1u << 26))) {}
    return 0;
}
