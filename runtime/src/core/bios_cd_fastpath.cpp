// The CD sector read of the built-in BIOS, in host code. Between two kernel
// calls the guest routine only moves registers and tests results, so this
// runs each stretch at once and charges one flat 32 cycles per entry instead
// of charging block by block. What the guest sees is the same: the frame
// stores, the registers at every kernel call (vector, t1, arguments, ra) and
// the return points, which are the translated body's, so either may continue
// a read the other began. Entries it does not serve go to the body unchanged.
#include "core/bios_cd_fastpath.h"

#include "core/bios_native.h"

extern "C" {
int g_psx_cd_fastpath_enabled = 1;
uint64_t g_psx_cd_fastpath_served = 0, g_psx_cd_fastpath_passed = 0;
}

namespace {

constexpr uint32_t ENTRY = 0x1FC03A78u;
constexpr uint32_t SEG = 0x1FFFFFFFu;
constexpr uint32_t ROM = 0xBFC00000u;  // return points are written in KSEG1 form

enum Reg : int {
    V0 = 2,
    V1 = 3,
    A0 = 4,
    A1 = 5,
    A2 = 6,
    T0 = 8,
    T1,
    T2,
    T3,
    T4,
    T5,
    T6,
    T7,
    S0 = 16,
    S1,
    S2,
    S3,
    S4,
    S5,
    S6,
    S7,
    T8 = 24,
    T9 = 25,
    SP = 29,
    RA = 31
};

// Where the guest routine continues: the points this routine serves itself.
enum class At {
    entry,
    attempt,
    seek,
    seek_ret,
    seek_wait,
    seek_wait_ret,
    seek_err_ret,
    request,
    request_ret,
    data_wait,
    data_ret,
    error_ret,
    drive_ret,
    retry_ret,
    failed,
    pass
};

At where(uint32_t pc) {
    switch (pc & SEG) {
    case 0:
    case ENTRY: return At::entry;
    case 0x1FC03B68u: return At::attempt;
    case 0x1FC03B70u: return At::seek;
    case 0x1FC03B78u: return At::seek_ret;
    case 0x1FC03B90u: return At::seek_wait;
    case 0x1FC03B9Cu: return At::seek_wait_ret;
    case 0x1FC03C78u: return At::seek_err_ret;
    case 0x1FC03BB4u: return At::request;
    case 0x1FC03BC4u: return At::request_ret;
    case 0x1FC03BDCu: return At::data_wait;
    case 0x1FC03BE8u: return At::data_ret;
    case 0x1FC03BFCu: return At::error_ret;
    case 0x1FC03C10u: return At::drive_ret;
    case 0x1FC03CD0u: return At::retry_ret;
    case 0x1FC03C38u:
    case 0x1FC03C90u:
    case 0x1FC03CB0u:
    case 0x1FC03CE4u: return At::failed;
    default: break;
    }
    // Any other point of the routine is the body's; a pc that is none of its
    // points starts the routine, as the body would.
    const uint32_t p = pc & SEG;
    return p > ENTRY && p < 0x1FC03CECu ? At::pass : At::entry;
}

inline uint32_t load_word(CPUState* c, uint32_t a) { return bx_load<4>(c->read_word, a); }
inline void store_word(CPUState* c, uint32_t pc, uint32_t a, uint32_t v) {
    g_debug_last_store_pc = pc;
    psx_native_store_word(c->write_word, a, v);
}
inline void store_byte(CPUState* c, uint32_t pc, uint32_t a, uint32_t v) {
    g_debug_last_store_pc = pc;
    psx_native_store_byte(c->write_byte, a, v & 0xFFu);
}

// The guest's signed division: quotient in lo, remainder in hi.
inline void divide(CPUState* c, uint32_t a, uint32_t b) { bx_div(c, a, b); }

}  // namespace

extern "C" void DiraRUVO_func_1FC03A78(CPUState* ctx) {
    uint32_t* const r = ctx->gpr;
    if (!g_psx_cd_fastpath_enabled) {
        ++g_psx_cd_fastpath_passed;
        if (psx_lle_DiraRUVO_func_1FC03A78) psx_lle_DiraRUVO_func_1FC03A78(ctx);
        return;
    }
    bx_enter(ENTRY);
    bx_charge(32);
    const At at = where(ctx->pc);
    if (at == At::pass || (at == At::entry && r[A1] > 0x7FFFFF69u)) {
        bx_exit();
        ++g_psx_cd_fastpath_passed;
        if (psx_lle_DiraRUVO_func_1FC03A78) psx_lle_DiraRUVO_func_1FC03A78(ctx);
        return;
    }
    ++g_psx_cd_fastpath_served;
    ctx->pc = 0;
    uint32_t target = 0;  // the kernel vector (or return address) this stretch ends at
    bool leave = false;
    auto call = [&](uint32_t vector, uint32_t ret) {
        r[RA] = ROM | (ret & 0xFFFFFu);
        target = vector;
        leave = true;
    };

    switch (at) {
    case At::entry: {
        if ((r[SP] & 3) != 0) {
            psx_unaligned_access(ctx, r[SP] - 64 + 28, 0xBFC03A90u);
            goto out;
        }
        // The start address in BCD minute, second and frame, as the guest
        // computes it (signed divisions; the temporaries are left as it leaves them).
        r[V1] = 4500;
        r[V0] = r[A1] + 150;
        divide(ctx, r[V0], r[V1]);
        r[SP] -= 64;
        const uint32_t sp = r[SP];
        store_word(ctx, 0xBFC03A90u, sp + 28, r[S0]);
        store_word(ctx, 0xBFC03A94u, sp + 44, r[S4]);
        store_word(ctx, 0xBFC03A98u, sp + 40, r[S3]);
        store_word(ctx, 0xBFC03A9Cu, sp + 36, r[S2]);
        store_word(ctx, 0xBFC03AA0u, sp + 60, r[RA]);
        store_word(ctx, 0xBFC03AA4u, sp + 56, r[S7]);
        store_word(ctx, 0xBFC03AA8u, sp + 52, r[S6]);
        store_word(ctx, 0xBFC03AACu, sp + 48, r[S5]);
        store_word(ctx, 0xBFC03AB0u, sp + 32, r[S1]);
        store_word(ctx, 0xBFC03AB4u, sp + 72, r[A2]);
        r[T0] = ctx->lo;
        r[T1] = ctx->hi;
        r[S0] = r[A0];
        r[S2] = 10;
        r[S3] = 0xA0;
        r[S4] = 0x10000;
        r[V1] = 10;
        r[T2] = 75;
        r[T3] = 750;
        divide(ctx, r[T0], 10);
        r[T4] = (ctx->lo << 4) + ctx->hi;
        r[T5] = ctx->hi;
        divide(ctx, r[T1], 75);
        r[T6] = ctx->lo;
        r[T7] = ctx->hi;
        store_byte(ctx, 0xBFC03B0Cu, sp + 16, r[T4]);
        divide(ctx, r[T6], 10);
        r[T9] = ctx->lo;
        r[T8] = ctx->hi;
        divide(ctx, r[T1], 750);
        r[T9] = (r[T9] << 4) + r[T8];
        store_byte(ctx, 0xBFC03B40u, sp + 17, r[T9]);
        divide(ctx, r[T7], 10);
        r[T5] = ctx->hi;
        r[T4] = (ctx->lo << 4) + ctx->hi;
        store_byte(ctx, 0xBFC03B64u, sp + 18, r[T4]);
    }
        [[fallthrough]];
    case At::attempt:
    attempt:
        r[S1] = r[S4] | 0x869Fu;
        r[T1] = 0x78;
        [[fallthrough]];
    case At::seek:
    seek:
        r[A0] = r[SP] + 16;
        call(r[S3], 0xBFC03B78u);  // A0:78 the address
        goto out;
    case At::seek_ret:
        r[S1] -= 1;
        if (r[V0] == 0) {
            r[T1] = 0x78;
            if (r[S1] != 0) goto seek;
            r[A0] = 0x44;
            r[T1] = 0xA1;
            r[A1] = 0x0B;
            call(r[S3], 0xBFC03C38u);
            goto out;
        }
        r[S1] = 0xB0;
        r[S5] = 0;
        r[S6] = 0;
        [[fallthrough]];
    case At::seek_wait:
    seek_wait:
        // The seek's wait polls as the data's does: its idle turns are taken as time too.
        if (g_psx_turn_skip_armed) psx_turn_skip_at(ctx, 0xBFC03B90u);
        r[A0] = load_word(ctx, r[S5] + 0x4BE0u);
        r[T1] = 0x0B;
        call(r[S1], 0xBFC03B9Cu);  // B0:0B handle word 0x20
        goto out;
    case At::seek_wait_ret:
        r[T1] = 0x0B;
        if (r[V0] == 0) {
            r[A0] = load_word(ctx, r[S5] + 0x4BD4u);
            call(r[S1], 0xBFC03C78u);  // B0:0B handle word 0x8000
            goto out;
        }
        r[S1] = r[S4] | 0x869Fu;
        r[S6] = 0xA0;
        r[T1] = 0x7E;
        [[fallthrough]];
    case At::request:
    request:
        if ((r[SP] & 3) != 0) {
            psx_unaligned_access(ctx, r[SP] + 72, 0xBFC03BB4u);
            goto out;
        }
        r[A1] = load_word(ctx, r[SP] + 72);
        r[A0] = r[S0];
        r[A2] = 0x80;
        call(r[S6], 0xBFC03BC4u);  // A0:7E the sectors
        goto out;
    case At::request_ret:
        r[S1] -= 1;
        if (r[V0] == 0) {
            r[T1] = 0x7E;
            if (r[S1] != 0) goto request;
            r[A0] = 0x44;
            r[T1] = 0xA1;
            r[A1] = 0x0C;
            call(r[S6], 0xBFC03CB0u);
            goto out;
        }
        r[S1] = 0xB0;
        r[S6] = 0;
        r[S7] = 0;
        [[fallthrough]];
    case At::data_wait:
    data_wait:
        // The wait's loop head, the body's: turns that only poll are taken as time.
        if (g_psx_turn_skip_armed) psx_turn_skip_at(ctx, 0xBFC03BDCu);
        r[A0] = load_word(ctx, r[S7] + 0x4BE0u);
        r[T1] = 0x0B;
        call(r[S1], 0xBFC03BE8u);
        goto out;
    case At::data_ret:
        r[T1] = 0x0B;
        if (r[V0] != 0) goto done;
        r[A0] = load_word(ctx, r[S7] + 0x4BD4u);
        call(r[S1], 0xBFC03BFCu);
        goto out;
    case At::error_ret:
        r[T1] = 0x0B;
        if (r[V0] != 0) {
            // A drive error during the read: report it and try again.
            r[S1] = 0xA0;
            r[A0] = 0x44;
            r[T1] = 0xA1;
            r[A1] = 0x16;
            r[S2] -= 1;
            call(r[S1], 0xBFC03CD0u);
            goto out;
        }
        r[A0] = load_word(ctx, r[S7] + 0x4BD8u);
        call(r[S1], 0xBFC03C10u);
        goto out;
    case At::drive_ret:
        r[T1] = 0xA1;
        if (r[V0] == 0) goto data_wait;
        r[A1] = 0x17;
        goto report;
    case At::seek_err_ret:
        r[T1] = 0xA1;
        if (r[V0] == 0) goto seek_wait;
        r[A1] = 0x0C;
    report:
        r[V0] = 0xA0;
        r[A0] = 0x44;
        call(r[V0], 0xBFC03C90u);
        goto out;
    case At::retry_ret:
        r[T1] = 0xA1;
        if (r[S2] != 0) goto attempt;
        r[A0] = 0x44;
        r[A1] = 0x0C;
        call(r[S1], 0xBFC03CE4u);
        goto out;
    case At::failed: r[S0] = 0xFFFFFFFFu; goto done;
    case At::pass: break;
    }
    goto out;

done : {
    if ((r[SP] & 3) != 0) {
        psx_unaligned_access(ctx, r[SP] + 60, 0xBFC03C3Cu);
        goto out;
    }
    const uint32_t sp = r[SP];
    r[RA] = load_word(ctx, sp + 60);
    r[S7] = load_word(ctx, sp + 56);
    r[S6] = load_word(ctx, sp + 52);
    r[S5] = load_word(ctx, sp + 48);
    r[S4] = load_word(ctx, sp + 44);
    r[S3] = load_word(ctx, sp + 40);
    r[S2] = load_word(ctx, sp + 36);
    r[S1] = load_word(ctx, sp + 32);
    r[V0] = r[S0];
    r[S0] = load_word(ctx, sp + 28);
    r[SP] = sp + 64;
    target = r[RA];
    leave = true;
}

out:
    if (leave) {
        bx_flush();
        psx_check_interrupts_at(ctx, target);
        ctx->pc = target;
    }
    bx_exit();
}
