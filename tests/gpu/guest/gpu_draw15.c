/* Draws textured, shaded and flat primitives on a 15-bit display by writing
 * GP0/GP1 directly and polling GPUSTAT. */
#include "gpu_draw.h"
#include "gpu_scene15.h"

int main(void) {
    gpu_feed(scene, sizeof scene / sizeof scene[0]);
    GP1 = 0x03000000; /* display on */
    return 0;
}
