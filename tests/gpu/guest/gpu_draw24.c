/* Shows RGB bytes uploaded to VRAM on a 24-bit display. */
#include "gpu_draw.h"
#include "gpu_scene24.h"

int main(void) {
    gpu_feed(scene, sizeof scene / sizeof scene[0]);
    return 0;
}
