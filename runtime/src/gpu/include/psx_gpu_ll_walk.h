// The linked-list pacer, dma_gpu_ll_advance, over any set of operations: the
// controller instantiates it with its own so the per-node calls are direct,
// a caller with a pointer table shares the same walk through an adaptor.
#pragma once
#include <algorithm>
#include <cstdint>

#include "psx_gpu.h"

// GpuLinkedListOps behind the walk's interface: an absent entry stands for
// the address itself, acceptance, no hand-over or wait, nothing done.
struct GpuLinkedListTableOps {
    const GpuLinkedListOps* o;
    void* ctx;
    uint32_t resolve_address(uint32_t a) const { return o->resolve_address ? o->resolve_address(ctx, a) : a; }
    uint32_t read_word(uint32_t a) const { return o->read_word(ctx, a); }
    void observe_header(uint32_t a, uint32_t h) const {
        if (o->observe_header) o->observe_header(ctx, a, h);
    }
    uint8_t begin_node(uint32_t a, uint32_t n) const { return o->begin_node ? (o->begin_node(ctx, a, n) != 0) : 1; }
    void emit_word(uint32_t a, uint32_t w) const {
        if (o->emit_word) o->emit_word(ctx, a, w);
    }
    void complete(int failed) const {
        if (o->complete) o->complete(ctx, failed);
    }
    uint32_t room_wait(uint32_t used) const { return o->room_wait ? o->room_wait(ctx, used) : 0; }
    uint32_t emit_node(uint32_t a, uint32_t n, uint32_t used, uint32_t left) const {
        return o->emit_node ? o->emit_node(ctx, a, n, used, left) : 0;
    }
    uint32_t emit_words(uint32_t a, uint32_t first, uint32_t most, uint32_t used) const {
        return o->emit_words ? o->emit_words(ctx, a, first, most, used) : 0;
    }
    uint32_t skip_empty(uint32_t a, uint32_t most, uint32_t* last) const {
        return o->skip_empty ? o->skip_empty(ctx, a, most, last) : 0;
    }
};

// Runs the steps due within `cycles`. Ops has GpuLinkedListTableOps'
// members, every one present.
template <class Ops>
void dma_gpu_ll_advance(GpuLinkedListState* st, uint32_t cycles, Ops& ops) {
    if (!cycles || !st->active) return;
    if (cycles < st->countdown) {
        st->countdown -= cycles;
        return;
    }
    auto resolve = [&](uint32_t a) { return ops.resolve_address(a); };
    uint32_t remaining = cycles;
    bool ended = false;
    // The node address was resolved in this call: resolving it again would
    // give it back, and nothing between could change how it resolves.
    bool resolved = false;
    // After a node's last word: the next header, or the list's end.
    auto node_ends = [&] {
        if (st->words_done < st->word_count) return false;
        if (st->accepted == LL_DELIVERED) st->accepted = LL_ACCEPT_WORDS;
        if (st->next_address == 0xFFFFFF) return true;
        st->phase = 1;
        st->node_address = resolve(st->next_address);
        resolved = true;
        return false;
    };
    for (;;) {
        remaining -= st->countdown;
        st->countdown = 0;
        uint32_t next_cost = 1;
        switch (st->phase) {
        case 1: {
            if (!resolved) st->node_address = resolve(st->node_address);
            // A run of empty nodes, one a step, while the steps last: the
            // node after it is walked below at its own step.
            uint32_t last;
            if (const uint32_t k = remaining ? ops.skip_empty(st->node_address, remaining, &last) : 0) {
                st->word_count = st->words_done = 0;
                st->next_address = last & 0xFFFFFF;
                st->node_address = resolve(st->next_address);
                resolved = true;
                st->nodes += k;
                st->steps += k;
                st->empty_nodes += k;
                st->accepted = 1;
                remaining -= k;
                next_cost = 0;
                break;
            }
            uint32_t header = ops.read_word(st->node_address);
            ops.observe_header(st->node_address, header);
            st->word_count = header >> 24;
            st->words_done = 0;
            st->next_address = header & 0xFFFFFF;
            st->nodes++;
            st->steps++;
            if (st->word_count) {
                st->phase = 2;
                st->accepted = 1;
                next_cost = 0;
            } else {
                st->empty_nodes++;
                st->accepted = ops.begin_node(st->node_address, 0);
                if (st->next_address == 0xFFFFFF) ended = true;
                else {
                    st->node_address = resolve(st->next_address);
                    resolved = true;
                }
            }
            break;
        }
        case 2:
            st->accepted = ops.begin_node(st->node_address, st->word_count);
            st->phase = 3;
            break;
        case 3: {
            // A node handed over whole still pays a cycle per word: its
            // last step only moves the walk on.
            if (st->accepted == LL_ACCEPT_WORDS && st->words_done == 0) {
                if (const uint32_t span =
                        ops.emit_node(st->node_address, st->word_count, cycles - remaining, remaining)) {
                    if (!st->active) return;
                    st->accepted = LL_DELIVERED;
                    st->waiting = 0;
                    st->words_done = st->word_count - 1;
                    st->steps += st->word_count - 1;
                    next_cost = span - 1;
                    break;
                }
            }
            // A run of words with room in the FIFO goes in one call, each on
            // the cycle the word walk would have sent it.
            if (st->accepted == LL_ACCEPT_WORDS) {
                const uint32_t most = std::min(st->word_count - st->words_done, remaining + 1);
                if (const uint32_t k = ops.emit_words(st->node_address, st->words_done, most, cycles - remaining)) {
                    st->waiting = 0;
                    st->words_done += k;
                    st->steps += k;
                    remaining -= k - 1;
                    ended = node_ends();
                    break;
                }
            }
            uint32_t wait = 0;
            if (st->accepted == LL_ACCEPT_WORDS) wait = ops.room_wait(cycles - remaining);
            if (wait) {
                st->waiting = 1;
                next_cost = wait;
                break;
            }
            st->waiting = 0;
            uint32_t addr = resolve(st->node_address + 4 * st->words_done + 4);
            if (st->accepted == LL_ACCEPT_WORDS) { ops.emit_word(addr, ops.read_word(addr)); }
            st->words_done++;
            st->steps++;
            ended = node_ends();
            break;
        }
        default:
            st->failed = 1;
            ended = true;
            break;
        }
        if (ended) {
            st->active = 0;
            st->phase = 0;
            st->countdown = 0;
            ops.complete(st->failed);
            return;
        }
        if (!st->active) return;
        st->countdown = next_cost;
        if (remaining == 0 && next_cost != 0) return;
        if (remaining >= st->countdown) continue;
        st->countdown -= remaining;
        return;
    }
}

// The same walk over a table of pointers; it needs read_word.
inline void dma_gpu_ll_advance(GpuLinkedListState* st, uint32_t cycles, const GpuLinkedListOps* ops, void* ctx) {
    if (!ops || !ops->read_word) return;
    GpuLinkedListTableOps table{ops, ctx};
    dma_gpu_ll_advance(st, cycles, table);
}
