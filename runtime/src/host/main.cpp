// psxvantro: process start-up. Until the start-up sequence is built, the
// program only prints its banner.
#include <cstdio>

int main(int, char**) {
    std::printf("psxvantro runtime: start-up not built yet\n");
    return 0;
}
