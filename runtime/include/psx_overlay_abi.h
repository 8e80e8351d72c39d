/* The binary interface between the runtime and native overlay units: shared
 * libraries built outside the program (by the code generator or by hand) that
 * run guest code in place of the interpreter. Units link against nothing of
 * the runtime; everything they need comes through the callback record handed
 * to overlay_init. This header is plain C so that unit sources include it as
 * they are; the runtime includes it through cpu_state.h.
 *
 * Nothing here may change without a new ABI tag: the CPUState field order and
 * widths, the slot numbers and their signatures, and the export names. */
#ifndef PSX_OVERLAY_ABI_H
#define PSX_OVERLAY_ABI_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identity ---- */
/* overlay_abi() of every unit answers this; anything else is refused. */
#define PSX_OVERLAY_ABI_TAG 0x0002003Bu
/* Host architecture name: a folder of the unit cache, the unit lines. */
#define PSX_OVERLAY_ARCH_ABI "linux-x64"
/* Hash and version of the code generator this runtime is built for, and the
 * flags word of the cache tag: cg<version>_<hash>_gc<config hash>_f<flags>. */
#define PSX_OVERLAY_CODEGEN_HASH 0x37387764u
#define PSX_OVERLAY_CODEGEN_VERSION 100
#define PSX_OVERLAY_CACHE_FLAGS 2u

/* ---- Guest CPU context ---- */
typedef uint32_t (*PsxReadFn)(uint32_t addr);
typedef void (*PsxWriteFn)(uint32_t addr, uint32_t value);

typedef struct CPUState {
    uint32_t gpr[32]; /* r0..r31 */
    uint32_t pc;      /* resume point; 0 = none pending */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32]; /* SR 12, Cause 13, EPC 14 */
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    PsxReadFn read_word;
    PsxWriteFn write_word;
    PsxReadFn read_half;
    PsxWriteFn write_half;
    PsxReadFn read_byte;
    PsxWriteFn write_byte;
    uint64_t muldiv_ready;   /* absolute cycle at which hi/lo are ready */
    uint64_t gte_ready;      /* absolute cycle at which the GTE result is ready */
    uint8_t read_absorb[33]; /* load-use counters; 32 = "no register" */
    uint8_t read_absorb_which;
    uint8_t read_fudge;
    uint8_t ld_which; /* pending delayed load target; 32 = none */
    uint32_t ld_absorb;
} CPUState;

/* ---- Unit exports (looked up by name in the ELF dynamic symbol table) ----
 *   uint32_t overlay_abi(void)           PSX_OVERLAY_ABI_TAG
 *   void overlay_init(void* const* cb)   once, with the callback record
 *   void overlay_flush_cycles(void)      charges the unit's pending cycles
 *   uint64_t overlay_pair_id(void)       optional: equals the manifest's P line
 *   void func_XXXXXXXX(CPUState* cpu)    one per manifest entry: 8 upper-case
 *                                        hexadecimal digits of the full guest
 *                                        entry address (segment bits included)
 *
 * Entry and exit. The loader enters func_X with the delayed load of the
 * instruction before already landed and CPUState::pc 0: the unit starts at its
 * entry address. When it returns, CPUState::pc is where guest execution goes
 * on: the return address after its final jr ra, the target of a jump to code
 * it does not hold, or the exception vector after a trap it let the guest
 * take (psx_syscall and friends answering 1). It leaves 0 only when the guest
 * jumped to 0. Cycles may be kept in the unit and charged in batches through
 * slot 3, but all of them are charged by the time overlay_flush_cycles
 * returns; the loader calls it around every entry and before it unwinds a
 * unit for an exception or a state restore.
 *
 * Resume inside a unit. In continuation mode the loader may enter func_X with
 * CPUState::pc set to an address inside the ranges of that entry. The unit
 * resumes there, or, when it cannot, calls slot 16 (psx_native_bad_entry) and
 * returns without touching the guest state; the interpreter then runs pc. */
typedef uint32_t (*PsxUnitAbiFn)(void);
typedef void (*PsxUnitInitFn)(void* const* callbacks);
typedef void (*PsxUnitFlushFn)(void);
typedef uint64_t (*PsxUnitPairIdFn)(void);
typedef void (*PsxUnitEntryFn)(CPUState* cpu);

/* ---- Callback record: 69 pointer-sized slots ----
 * A slot holds a function (signature below) or the address of a variable. A
 * service this build does not have leaves its slot 0; code that may meet such
 * a build tests the slot before calling it. */
#define PSX_OVERLAY_CALLBACK_SLOTS 69

enum PsxOverlaySlot {
    PSX_SLOT_DISPATCH_CALL = 0,    /* int (CPUState*, uint32_t pc, uint32_t ret): guest call */
    PSX_SLOT_CHECK_IRQ = 1,        /* void (CPUState*): interrupt check */
    PSX_SLOT_CHECK_IRQ_AT = 2,     /* void (CPUState*, uint32_t resume_pc) */
    PSX_SLOT_CHARGE = 3,           /* void (uint32_t cycles) */
    PSX_SLOT_GTE_EXECUTE = 4,      /* void (CPUState*, uint32_t command) */
    PSX_SLOT_SYSCALL = 5,          /* int (CPUState*, uint32_t v0); cpu->pc = the syscall's pc */
    PSX_SLOT_UNKNOWN_DISPATCH = 6, /* void (CPUState*, uint32_t pc, uint32_t key) */
    PSX_SLOT_NOTE_EXEC_PAGE = 7,   /* void (uint32_t ram_offset): code runs in this page */
    PSX_SLOT_RESTORE_ESCAPE = 8,   /* void (void) */
    PSX_SLOT_CALL_BAIL = 9,        /* int32_t*: non-zero = unwind the guest call chain */
    PSX_SLOT_BAIL_FIRST = 10,      /* uint64_t* */
    PSX_SLOT_BAIL_RESOLVED = 11,   /* uint64_t* */
    PSX_SLOT_WS_BACKDROP_X = 12,
    PSX_SLOT_WS_X_MARGIN = 13,
    PSX_SLOT_WS_SPRITE_TAG = 14,
    PSX_SLOT_WS_BACKDROP_VALUE = 15,
    PSX_SLOT_BAD_ENTRY = 16,     /* void (void* unit, int32_t owner, int32_t pc) */
    PSX_SLOT_CYC_LOAD_WORD = 17, /* uint32_t (CPUState*, uint32_t pc, uint32_t addr): charged by pc's region */
    PSX_SLOT_CYC_LOAD_HALF = 18,
    PSX_SLOT_CYC_LOAD_BYTE = 19,
    PSX_SLOT_CYC_LWC2_READ = 20,   /* void (CPUState*, uint32_t pc, uint32_t addr, uint32_t reg) */
    PSX_SLOT_ICACHE_FETCH = 21,    /* void (CPUState*, uint32_t pc) */
    PSX_SLOT_MULDIV_SET = 22,      /* uint64_t (CPUState*, uint32_t latency) */
    PSX_SLOT_MULDIV_STALL = 23,    /* void (CPUState*) */
    PSX_SLOT_MULT_LATENCY_S = 24,  /* uint32_t (int32_t rs) */
    PSX_SLOT_MULT_LATENCY_U = 25,  /* uint32_t (uint32_t rs) */
    PSX_SLOT_GTE_STALL = 26,       /* void (CPUState*) */
    PSX_SLOT_GTE_READ = 27,        /* void (CPUState*, uint32_t reg): read timing */
    PSX_SLOT_SLICE_BLOCK = 28,     /* int (CPUState*, uint32_t pc, uint32_t run) */
    PSX_SLOT_GTE_READ_DATA = 29,   /* uint32_t (CPUState*, uint32_t reg) */
    PSX_SLOT_GTE_READ_CTRL = 30,   /* uint32_t (CPUState*, uint32_t reg) */
    PSX_SLOT_GTE_WRITE_DATA = 31,  /* void (CPUState*, uint32_t reg, uint32_t v) */
    PSX_SLOT_GTE_WRITE_CTRL = 32,  /* void (CPUState*, uint32_t reg, uint32_t v) */
    PSX_SLOT_RFE_MARK_ESCAPE = 33, /* void (void) */
    PSX_SLOT_WS_PLAYER_X_BOUND = 34,
    PSX_SLOT_GTE_PRECISION_STORE = 35, /* void (uint32_t addr, uint32_t reg) */
    PSX_SLOT_WS_DEPTH_BOUND = 36,
    PSX_SLOT_WS_PLANE_NX = 37,
    PSX_SLOT_WS_XCLIP_BOUND = 38,
    PSX_SLOT_WS_CULL_KEEP = 39,
    PSX_SLOT_WS_ASPECT_CONE = 40,
    PSX_SLOT_WS_ANGLE_WIDEN = 41,
    PSX_SLOT_GAME_TEXT_NATIVE_OK = 42, /* int (void) */
    PSX_SLOT_PGXP_HOOKS = 43,          /* PsxOverlayPgxpHooks* */
    PSX_SLOT_WS_SCREEN_X_BOUND = 44,
    PSX_SLOT_MOD_FUNCTION_ENTRY = 45,
    PSX_SLOT_LAST_STORE_PC = 46, /* uint32_t* */
    PSX_SLOT_WS_MASKED_REJECT = 47,
    PSX_SLOT_WS_NCLIP_BRANCH = 48,
    PSX_SLOT_WS_CULL_SCALE = 49,
    PSX_SLOT_NCLIP_EXACT_SIGN = 50, /* int32_t (int32_t mac0, uint32_t site) */
    PSX_SLOT_MOD_INSTRUCTION = 51,
    PSX_SLOT_MOD_MEMORY_ADDRESS = 52,
    PSX_SLOT_MOD_IMMEDIATE_SELECT = 53, /* uint8_t (uint32_t index) */
    PSX_SLOT_MOD_FUNCTION_REPLACE = 54,
    PSX_SLOT_READ_WORD = 55, /* uint32_t (uint32_t addr) */
    PSX_SLOT_READ_HALF = 56,
    PSX_SLOT_READ_BYTE = 57,
    PSX_SLOT_WRITE_WORD = 58, /* void (uint32_t addr, uint32_t value) */
    PSX_SLOT_WRITE_HALF = 59,
    PSX_SLOT_WRITE_BYTE = 60,
    PSX_SLOT_HR_BUS_CALLBACKS = 61,   /* uint64_t[6] */
    PSX_SLOT_DIRECT_MEMORY_VIEW = 62, /* const PsxDirectMemoryView* */
    PSX_SLOT_LOAD_LANES = 63,         /* uint8_t*: the bytes a partial-word load takes, set while it reads */
    PSX_SLOT_LD_DELAY_STAGE = 64,     /* void (CPUState*, uint32_t reg, uint32_t value, uint32_t next_pc) */
    PSX_SLOT_LD_DELAY_BEGIN = 65,     /* void (CPUState*) */
    PSX_SLOT_LD_DELAY_END = 66,       /* void (CPUState*) */
    PSX_SLOT_CYC_LOAD_COST = 67,      /* uint32_t (uint32_t pc): cycles of one load there */
    PSX_SLOT_CYC_LWC2_COST = 68,
};

typedef int (*PsxCbDispatchCall)(CPUState* cpu, uint32_t pc, uint32_t ret);
typedef void (*PsxCbCheckIrq)(CPUState* cpu);
typedef void (*PsxCbCheckIrqAt)(CPUState* cpu, uint32_t resume_pc);
typedef void (*PsxCbCharge)(uint32_t cycles);
typedef void (*PsxCbGteExecute)(CPUState* cpu, uint32_t command);
typedef int (*PsxCbSyscall)(CPUState* cpu, uint32_t v0);
typedef void (*PsxCbUnknownDispatch)(CPUState* cpu, uint32_t pc, uint32_t key);
typedef void (*PsxCbVoid)(void);
typedef void (*PsxCbBadEntry)(void* unit, int32_t owner, int32_t pc);
typedef void (*PsxCbCpuPc)(CPUState* cpu, uint32_t pc);
typedef uint64_t (*PsxCbMuldivSet)(CPUState* cpu, uint32_t latency);
typedef void (*PsxCbCpu)(CPUState* cpu);
typedef uint32_t (*PsxCbMultLatencyS)(int32_t rs);
typedef uint32_t (*PsxCbMultLatencyU)(uint32_t rs);
typedef void (*PsxCbGteReadTiming)(CPUState* cpu, uint32_t reg);
typedef uint32_t (*PsxCbGteRead)(CPUState* cpu, uint32_t reg);
typedef void (*PsxCbGteWrite)(CPUState* cpu, uint32_t reg, uint32_t value);
typedef void (*PsxCbPrecisionStore)(uint32_t addr, uint32_t reg);
typedef int (*PsxCbInt)(void);
typedef int32_t (*PsxCbNclipSign)(int32_t mac0, uint32_t site);
typedef uint8_t (*PsxCbImmediateSelect)(uint32_t index);
typedef void (*PsxCbLdDelayStage)(CPUState* cpu, uint32_t reg, uint32_t value, uint32_t next_pc);
typedef void (*PsxCbNoteExecPage)(uint32_t ram_offset);

/* Slot 62: the direct host view, read by translated code in its hot paths
 * instead of calling slots: main RAM, the clock and the interrupt lines as
 * the runtime keeps them. Units read through the pointers at every use (the
 * runtime may move RAM and changes the switches while a unit waits in a
 * callback) and take the slot road whenever a test says so:
 * - reads of main RAM straight from *ram while CPUState's three read
 *   accessors are read_word, read_half and read_byte, the way the
 *   interpreter reads it;
 * - a block charge is an addition to *cycle_count when the scale is 1
 *   (*cycle_scale == 0x10000), nothing is batched, no lockstep replay or
 *   careful stepping runs, and the sum stays below *next_service; else the clock block's charge;
 * - an interrupt check with nothing pending (*i_stat & *i_mask == 0) and no
 *   switch thinning checks (*irq_switches == 0) counts *irq_skip_none and
 *   calls nothing; else slot 2;
 * - *native_insns counts the instructions of the blocks units charge;
 * - poll_turns, at the back edge of a loop whose one turn of run
 *   instructions costing cost cycles reads the register at addr (I_STAT,
 *   GPUSTAT or a DMA channel's CHCR), before it at most pointers to it from
 *   main RAM, and otherwise only computes from registers it sets before it
 *   reads them, takes the turns that could see no change at once and
 *   answers how many;
 * - a store to main RAM is made in place, counted in *store_count, while
 *   CPUState's accessor for its width is write_word, write_half or
 *   write_byte, the cache is not isolated (**store_sr bit 16), no render
 *   pass, write hook or turn watch is on, the page is not watched
 *   (page_watch[offset >> 12] == 0) and a word store's offset is not
 *   store_trap_offset; else through the accessor. The clock block's
 *   page_gen lets a unit's own store helper make it in place too where the
 *   watch byte holds no more than bits 0 and 3 (code ran here, the game's
 *   text): it moves the page's write generation, as the bus does;
 * - code that starts running in a page whose page_watch byte lacks bit 0
 *   (code ran here) reports the page through slot 7 first, where the
 *   interpreter would decode it, so a store there afterwards marks the page
 *   as modified code on both roads;
 * - control leaves for the next block while *stop_request is non-zero or
 *   the clock has reached *cycle_limit (a block charge reaching it goes
 *   through slot 3): the unit stops where the interpreter stops;
 * - icache_tags is the instruction cache's tag word per word of the cache
 *   (1024, the physical address's page | 1 when valid): a block whose lines
 *   all hold their own code fetches nothing;
 * - icache_fetch_block refills the lines of a block of count instructions
 *   at pc that the cache lacks and answers their cycles, charging nothing:
 *   the unit adds them to the block's charge, as the interpreter does (the
 *   clock block's refill is the same for a block found lacking a line);
 * - call_site is slot 0 for a call site of the unit's own: site is storage
 *   the unit keeps for that site (zero at start, never read by the unit),
 *   where the runtime binds the site to the unit that serves its callee;
 * - clock is the one clock block of every unit (PsxUnitClock below); the view is never missing. */
typedef struct PsxCallSite {
    uint32_t pc;
    int32_t cand;
    uint32_t epoch;
    uint32_t hooks;
} PsxCallSite;
/* The runtime's write hook ring as a unit appends to it: a record is two
 * words, the physical address | width << 29 with the value above it, then
 * the store's pc with the return address above it. A store whose page is of
 * interest and whose 16 bytes are (fine, a byte each) or past fast_until (0
 * from a new frame until the hook marked it) goes to the hook. */
typedef struct PsxUnitWriteLog {
    uint64_t* ring;
    uint64_t seq, fast_until, mark_frame;
    uint32_t mask, slow;
    uint8_t interest[2049];
    const uint8_t* fine;
} PsxUnitWriteLog;
/* A cached block's refill as its unit keeps it, one per block in the unit's
 * data. The block's code calls the clock block's refill_charge with it while
 * epoch is not the clock block's icache_epoch (refill_lines answers the
 * cycles without charging them); the call charges the block with the cycles
 * of the lines it fetched and sets epoch, the block's lines all held, but
 * where the block reads the tail (PSX_REFILL_TAIL) and the call fetched
 * past its first line: the block's next run refills, which finds its lines
 * and sets it. */
typedef struct PsxRefillBlock {
    uint64_t epoch; /* 0 until the block's first refill */
    uint32_t at;    /* its first word's cache index | (lines after its first, at most 63) << 10 | PSX_REFILL_TAIL */
    uint32_t tag;   /* its page | 1 */
    uint32_t run;   /* the block's charge: its instructions */
    uint32_t cost;  /* and its cycles before the refill's */
} PsxRefillBlock;
/* An access of the block lies on a line before its last: its place off main RAM reads the tail. */
#define PSX_REFILL_TAIL (1u << 16)
/* What every unit's charges and accesses test, in one block of the runtime
 * that all units share. clk is the runtime's cycle count itself and ni its
 * count of native instructions: units add to them in place. The derived
 * words are right from one call of load (which a unit makes after every call
 * out) to the next; sc holds the stores a unit made in place and has not yet
 * added to *stores, which it does before every call out. charge is the road
 * of a block charge that is not a plain addition below lim. The words the
 * hot code reads at every block, load or store come first: within the first
 * 128 bytes, their offsets take one byte in an instruction. */
typedef struct PsxUnitClock {
    uint64_t clk; /* the cycle count */
    uint64_t lim; /* nsvc while a charge is a plain addition (quick, calm), else 0 */
    uint64_t ni;  /* instructions of the blocks units charged */
    uint64_t sc;  /* stores made in place, not yet in *stores */
    uint8_t* ram; /* main RAM */
    const uint8_t* page_watch;
    /* main RAM's write generation per page, indexed by a KSEG0 address >> 12
     * (the first page at 0x80000): page_gen less 0x80000 entries */
    uint32_t* pg;
    /* the pc of the guest's last store, the runtime's own word: a unit
     * publishes it with one store */
    uint32_t last_store_pc;
    uint32_t spare;
    /* Moved by every change of the instruction cache's tags (each line a
     * refill fetches, an isolated store, a reset, the cache control, a
     * restore): a block that found its lines held at an epoch holds them
     * while the epoch stays there. */
    uint64_t icache_epoch;
    /* What the last refill (refill, refill_lines or the interpreter's) fetched
     * past its block's first line: bit i for the i-th line after it (up to
     * 63), tail_line (below) that first line's cache line. */
    uint64_t tail;
    /* A KSEG0 word's address masked by kwm: 0x80000000 while word loads
     * (kw) or stores (kwq) may be made there in line, else 4 (never). */
    uint32_t kw, kwq;
    uint32_t kwm; /* the bits beyond the first mirror of main RAM, and the misaligned ones */
    uint32_t wl;  /* as wq, but the write hook listens: a store is made in place once wlog took its record */
    /* Per page of main RAM, indexed as pg: 0 where a store (wq or wl) may
     * be made in line, 1 where it may and moves the page's generation (only
     * code ran there or the game's text lies there), each 2 more in the
     * trap word's page (a store to another word may), more where none may
     * (another watch, or neither wq nor wl). */
    const uint8_t* pp;
    /* The main RAM offsets [fw_lo, fw_lo + fw_n) around the stack where a
     * frame's loads and stores may all be made in line: loads are (direct),
     * stores are (wq) or take their records first (wl), no page there is
     * watched and the trap word lies outside.
     * Made where the clock block is made; fw_n is 0 (nowhere) from any change
     * of a page's watch until then. */
    uint32_t fw_lo, fw_n;
    /* The window's words for a guarded block's hot copy without records:
     * fw_n / 4, 0 while wl. Made with fw_n, 0 wherever fw_n is. */
    uint32_t fw_hw;
    uint32_t rmask;   /* main RAM's offset mask */
    uint8_t brk;      /* an interrupt check has more to do than count */
    uint8_t jump_irq; /* the interpreter checks interrupts where a jump lands (no other roads) */
    uint8_t direct;   /* main RAM loads may be made from the buffer */
    uint8_t wq;       /* a main RAM store may be made in place */
    uint8_t ie;       /* the status register enables interrupts */
    uint8_t quick;    /* unscaled, nothing batched, no slow mode */
    uint8_t calm;     /* no load-use count pending, no delayed load */
    uint8_t halt;     /* a stop is asked for or the cycle limit reached */
    uint32_t tail_line;
    uint32_t trap;         /* the word offset stores never make in place */
    uint32_t* page_gen;    /* main RAM's write generation per page */
    PsxUnitWriteLog* wlog; /* the write hook's ring (wl) */
    uint64_t nskip;        /* interrupt checks that served the devices and found nothing to take */
    uint64_t nsvc;         /* the next device service, at most the cycle limit */
    uint64_t* stores;      /* the runtime's store count */
    const volatile int32_t* stop;
    /* refills the lines a cached block of count instructions at pc lacks and
     * answers their cycles, charging nothing. It follows the model's state:
     * off, it answers 0. */
    uint32_t (*refill)(uint32_t pc, uint32_t count);
    /* The same for a block whose lines lie in one page and before the
     * cache's end, from its record: refill_lines[n] for one of n lines after
     * its first, the last for 15 and more. */
    uint32_t (*refill_lines[16])(PsxRefillBlock* b);
    /* The same, and the block's charge (run, cost and the refill's cycles)
     * made as the block's own would be: the block's whole head while the
     * cache's epoch moved. */
    void (*refill_charge[16])(CPUState* cpu, PsxRefillBlock* b);
    void (*load)(const CPUState* cpu);
    void (*charge)(CPUState* cpu, uint32_t run, uint32_t cost);
    /* The bound call road. A call site whose PsxCallSite::epoch equals bind
     * is bound to the unit serving its callee: it calls call instead of
     * call_site, with no clock hand-over around it. call makes the call as
     * the site's ordinary road would, calling the callee's entry as C when
     * it may (bound_in is then 1 at the callee's entry, 0 at every other
     * entry: the clock block is current, its load may be left out), and answers 0 when the callee came
     * back to ret (blocks find the cache's changes by its epoch), 2 when the
     * runtime had its turn: the clock block is loaded again and the site goes
     * on as after call_site. */
    uint32_t bind; /* PSX_BIND_CLOSED while no site may take call */
    uint32_t bound_in;
    int (*call)(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site);
    /* The devices up to clk once a block's charge reached them: at the next
     * block's interrupt check, before its stop test (the clock block is
     * loaded again after it). */
    void (*serve)(CPUState* cpu);
    const uint64_t* frame; /* the frame count the write hook's first store of a frame is told by */
    /* An access off main RAM at its place in a block charged at its start:
     * the charge from the access to the block's end comes off clk while the
     * device answers, and with it the refills of the block's lines after the
     * access's own that the block's refill fetched (see tail); answers what
     * came off, which the unit adds back after the access. placed packs the
     * charge (PSX_PLACE_AFTER_MASK), the access's cache line (address bits
     * 4-11) and the lines of its block after that line (at most 63; 0 in an
     * uncached block or a delay slot). */
    uint64_t (*place)(uint32_t placed);
    /* After such an access: what place answered goes back on clk. */
    void (*unplace)(uint64_t back);
} PsxUnitClock;
#ifdef __cplusplus
static_assert(__builtin_offsetof(PsxUnitClock, wq) < 128, "the words the hot code reads lie in the first 128 bytes");
#endif
#define PSX_PLACE_AFTER_MASK 0x3FFFFu
#define PSX_PLACE_LINE_SHIFT 18
#define PSX_PLACE_LINES_SHIFT 26
/* No site's binding holds it: PsxUnitClock::bind while the bound road is shut. */
#define PSX_BIND_CLOSED 0xFFFFFFFFu
typedef struct PsxDirectMemoryView {
    uint8_t* const* ram;
    const uint32_t* ram_mask;
    PsxReadFn read_word, read_half, read_byte;
    uint64_t* cycle_count;
    const uint64_t* next_service;
    const uint32_t* cycle_scale;
    const uint32_t* cycle_batch;
    const int32_t* replay_lockstep;
    const int32_t* careful_stepping;
    const uint32_t* i_stat;
    const uint32_t* i_mask;
    const int32_t* irq_switches;
    uint64_t* irq_skip_none;
    uint64_t* native_insns;
    uint64_t (*poll_turns)(CPUState* cpu, uint32_t pc, uint32_t run, uint32_t cost, uint32_t addr);
    PsxWriteFn write_word, write_half, write_byte;
    uint64_t* store_count;
    uint32_t* const* store_sr;
    const int32_t* store_render_pass;
    const int32_t* store_hook;
    const int32_t* store_turn_watch;
    const uint8_t* page_watch;
    uint32_t store_trap_offset;
    const volatile int32_t* stop_request;
    const uint64_t* cycle_limit;
    const uint32_t* icache_tags;
    uint32_t (*icache_fetch_block)(uint32_t pc, uint32_t count);
    int (*call_site)(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site);
    PsxUnitClock* clock;
} PsxDirectMemoryView;

/* Slot 43: the precision-geometry hooks, in this order. */
typedef struct PsxOverlayPgxpHooks {
    void (*load)(CPUState* cpu, uint32_t insn, uint32_t addr, uint32_t value);
    void (*store)(CPUState* cpu, uint32_t insn, uint32_t addr, uint32_t value);
    void (*alu)(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
    void (*cop2)(CPUState* cpu, uint32_t insn, uint32_t value, uint32_t addr);
    const int32_t* active; /* non-zero while the reports are on; units call none otherwise */
} PsxOverlayPgxpHooks;

#ifdef __cplusplus
} /* extern "C" */
#endif
#endif
