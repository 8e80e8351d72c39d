// The host sampling profiler: a timer on the calling (emulation) thread
// samples its instruction pointer every millisecond; stop ends it.
#pragma once

void host_sampler_start();
void host_sampler_stop();
