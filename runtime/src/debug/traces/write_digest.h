// The RAM and scratchpad words of the write digest, folded from the
// all-writes ring by a thread of their own a frame behind the game: the
// game thread only queues where each frame ends.
#pragma once

#include <cstdint>

#include "debug/server/debug_internal.h"
#include "psx_core_observer.h"

// One write into d, on the caller's thread (no ring: the hook digests itself).
void write_digest_one(WriteDigest& d, uint32_t a, uint32_t n, uint32_t p);
// The ring the folds read (cap records, a power of two), its writes from at on.
void write_digest_start(const PsxWriteLogRecord* ring, uint32_t cap, uint64_t at);
// The ring made present and the folds moved to their own thread (until then
// each frame folds where it is queued), once: when the recorders arm, so a
// run that records nothing pays for neither.
void write_digest_arm();
// The ring's writes before end go into digest's RAM and scratchpad words
// (0-3, 6, 7) once folded; the caller fills the others.
void write_digest_frame(uint64_t end, uint64_t* digest);
// Every queued frame and every write before end folded on this thread; with
// restart, the fold goes on from the write at instead, and reseed puts the
// digest back to its seeds.
void write_digest_sync(uint64_t end);
void write_digest_restart(uint64_t at, bool reseed);
// The writes before this one are folded: the ring may take new ones up to a
// ring's length past it.
uint64_t write_digest_folded();
// The fold the digest's thread makes of count records into d, on this thread.
void write_digest_fold(WriteDigest& d, const PsxWriteLogRecord* r, uint32_t count, uint32_t ram_size);
