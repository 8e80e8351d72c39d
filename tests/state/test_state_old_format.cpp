// The device sections walked from one field list against the previous
// format's writers and readers (old_format/): psxv-dev boots the demo disc
// and runs a decoder guest to real machines, and for each of their CD-ROM,
// SPU, MDEC, GPU, DMA, root counter, CPU timing, interrupt, CD audio queue
// and memory control sections (and the mod memory and cycle scale sections,
// which the demo never saves, made here) the walk must write the frozen writer's bytes, take every older layout into the
// same device state, refuse what the frozen validator refused (and, for the
// interrupts, exactly the images no console makes besides), and an image made
// by the frozen writers must run on like the one psxv-dev saved.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dma_internal.h"
#include "core/memory_bus.h"
#include "core/mod_memory_internal.h"
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "devices/cdrom_internal.h"
#include "devices/mdec_internal.h"
#include "devices/sio_internal.h"
#include "devices/spu_internal.h"
#include "gpu/gpu_state.h"
#include "old_format/old_format.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_cycle_scale.h"
#include "psx_spu.h"
#include "psx_state.h"
#include "state/boot_state_sections.h"
#include "run_exe_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Section {
    uint32_t id;
    Bytes payload;
};

// The sections of a state image, inflated.
std::vector<Section> sections_of(const Bytes& image) {
    std::vector<Section> out;
    if (image.size() < 36) return out;
    uint32_t count;
    std::memcpy(&count, image.data() + 28, 4);
    size_t off = 36;
    for (uint32_t n = 0; n < count && off + 16 <= image.size(); ++n) {
        uint32_t id, enc;
        uint64_t len;
        std::memcpy(&id, image.data() + off, 4);
        std::memcpy(&enc, image.data() + off + 4, 4);
        std::memcpy(&len, image.data() + off + 8, 8);
        off += 16;
        if (len > image.size() - off) return {};
        const uint8_t* p = image.data() + off;
        off += len;
        Section s{id, {}};
        if (enc == 0) {
            s.payload.assign(p, p + len);
        } else {
            uint32_t raw;
            std::memcpy(&raw, p, 4);
            s.payload.resize(raw);
            uLongf got = raw;
            if (uncompress(s.payload.data(), &got, p + 4, uLong(len - 4)) != Z_OK || got != raw) return {};
        }
        out.push_back(std::move(s));
    }
    return out;
}

// The image again with every section stored, `swap` replacing a section's payload.
Bytes image_with(const Bytes& image, const std::vector<Section>& secs, const std::vector<Section>& swap) {
    Bytes out(image.begin(), image.begin() + 36);
    for (const Section& s : secs) {
        const Bytes* p = &s.payload;
        for (const Section& w : swap)
            if (w.id == s.id) p = &w.payload;
        uint8_t h[16] = {};
        const uint64_t len = p->size();
        std::memcpy(h, &s.id, 4);
        std::memcpy(h + 8, &len, 8);
        out.insert(out.end(), h, h + 16);
        out.insert(out.end(), p->begin(), p->end());
    }
    return out;
}

const Bytes* payload_of(const std::vector<Section>& secs, uint32_t id) {
    for (const Section& s : secs)
        if (s.id == id) return &s.payload;
    return nullptr;
}

// One device section in both codes, and the device state a load leaves.
struct Device {
    const char* name;
    uint32_t id;
    uint32_t (*bytes)();
    void (*write)(uint8_t*);
    int (*validate)(const uint8_t*, uint32_t);
    int (*read)(const uint8_t*, uint32_t);
    void (*old_write)(uint8_t*);
    int (*old_validate)(const uint8_t*, uint32_t);
    int (*old_read)(const uint8_t*, uint32_t);
    Bytes (*state)();
    // What the walk refuses on purpose beyond the frozen validator, if anything.
    bool (*stricter)(const Bytes&);
};

template <class T>
void append(Bytes& b, const T& v) {
    const size_t at = b.size();
    b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

Bytes cdrom_state() {
    Bytes b;
    append(b, cdrom::s_cd);
    append(b, cdrom::s_accel.disc_speed_divisor);
    append(b, cdrom::s_accel.game_divisor);
    append(b, cdrom::s_accel.instant_max_per_frame);
    return b;
}

Bytes spu_state() {
    Bytes b;
    append(b, spu::g);
    return b;
}

Bytes mdec_state() {
    mdec::MdecState m = mdec::s_mdec;
    Bytes b;
    if (m.received) b.insert(b.end(), reinterpret_cast<uint8_t*>(m.in), reinterpret_cast<uint8_t*>(m.in + m.received));
    if (m.out_len) b.insert(b.end(), m.out, m.out + m.out_len);
    m.in = nullptr;
    m.out = nullptr;
    m.in_cap = m.out_cap = 0;
    append(b, m);
    append(b, mdec::g_last_color_decode_cycle);
    return b;
}

// Each load steps the pad history's generation, so it is left out.
Bytes sio_state() {
    sio::Pad pad = sio::g_pad;
    pad.history.generation = 0;
    Bytes b;
    append(b, sio::g_port);
    append(b, pad);
    append(b, sio::g_card);
    return b;
}

// The CPU the timing section is saved from and loaded into.
CPUState s_cpu;

Bytes cpu_state() {
    Bytes b;
    append(b, s_cpu);
    return b;
}
Bytes no_state() { return {}; }

// The GPU's registers and bookkeeping, its VRAM aside.
Bytes gpu_state() {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&g_gpu);
    const size_t from = offsetof(GpuState, vram) + sizeof g_gpu.vram;
    return Bytes(p + from, p + sizeof g_gpu);
}

Bytes dma_state() {
    const psx_dma::DmaState& d = psx_dma::s_dma;
    Bytes b;
    append(b, d.dpcr);
    append(b, d.dicr);
    append(b, d.order);
    append(b, d.ch);
    append(b, d.irq_level);
    append(b, d.list_bad_next);
    append(b, d.list_bad_addr);
    append(b, d.now);
    append(b, gpu_linked_list);
    append(b, g_psx_dma_cpu_steal);
    return b;
}

uint32_t timing_bytes() { return psx_cpu_timing_snapshot_bytes(); }
void timing_write(uint8_t* d) { psx_cpu_timing_snapshot_write(&s_cpu, d); }
int timing_read(const uint8_t* d, uint32_t n) { return psx_cpu_timing_snapshot_read(&s_cpu, d, n); }
// The state loader's check of the section, as the frozen code made it.
int timing_valid(const uint8_t* d, uint32_t n) { return d && boot_state_section_valid(20, d, n, BOOT_STATE_VERSION); }
void old_timing_write(uint8_t* d) { old_format::cpu_timing_write(&s_cpu, d); }
int old_timing_read(const uint8_t* d, uint32_t n) { return old_format::cpu_timing_read(&s_cpu, d, n); }

// The first three words of a payload, zero past its end.
struct Words3 {
    uint32_t v[3] = {};
    uint32_t operator[](int i) const { return v[i]; }
};
Words3 first_words(const Bytes& p) {
    Words3 w;
    std::memcpy(w.v, p.data(), std::min<size_t>(p.size(), 12));
    return w;
}

Bytes irq_state() {
    Bytes b;
    append(b, i_stat);
    append(b, i_mask);
    append(b, interrupts_get_cycles_since_vblank());
    return b;
}

// Bits past the eleven lines or a count past the longer frame: never saved by
// a console, and refused now where the frozen apply took them.
bool irq_stricter(const Bytes& p) {
    const Words3 w = first_words(p);
    return (p.size() == 8 || p.size() == 12) && ((w[0] | w[1]) > 0x7FFu || w[2] > 680823u);
}

Bytes spu_cd_state() {
    const spu::CdQueue& q = spu::s_cd;
    Bytes b;
    b.insert(b.end(), reinterpret_cast<const uint8_t*>(q.ring),
             reinterpret_cast<const uint8_t*>(q.ring + q.frame_count));
    append(b, q.read_pos);
    append(b, q.write_pos);
    append(b, q.frame_count);
    append(b, g_spu_cd_restored);
    return b;
}

Bytes memory_control_state() {
    const psx_bus::MemoryState& m = psx_bus::s_mem;
    Bytes b;
    append(b, m.mem_ctrl);
    append(b, m.ram_size_reg);
    append(b, m.cache_ctrl);
    append(b, m.sub_bus);
    append(b, m.wq);
    return b;
}

// The mod memory and cycle scale sections exist only in a modded or scaled
// run: the machine is given both here, and the frozen writer makes the payload.
Bytes make_mod_memory() {
    if (!psx_mod_memory_snapshot_bytes()) {
        psx_mod_memory_begin_session(0);
        const uint32_t m = psx_mod_memory_alloc(300, 0), g = psx_mod_gpu_dma_memory_alloc(72, 16);
        uint8_t* mp = psx_mod_memory_host_ptr(m, 300);
        uint8_t* gp = psx_mod_gpu_dma_host_ptr(g, 72);
        for (uint32_t i = 0; mp && gp && i < 300; ++i) mp[i] = uint8_t(i * 7 + 3), gp[i % 72] = uint8_t(i * 13);
    }
    Bytes b(psx_mod_memory_snapshot_bytes());
    old_format::mod_memory_write(b.data());
    return b;
}

Bytes mod_memory_state() {
    const psx_mod_mem::ModMemoryState& m = psx_mod_mem::s_mod;
    Bytes b;
    for (const psx_mod_mem::ModArena* a : {&m.module, &m.gpu}) {
        append(b, a->used);
        if (a->used) b.insert(b.end(), a->mem, a->mem + a->used);
    }
    return b;
}

Bytes make_cycle_scale() {
    psx_guest_cycle_scale_set(3);
    psx_guest_cycle_scale_set_gated(1);
    const uint32_t w[3] = {0x9A5Cu, 1, 1};
    psx_guest_cycle_scale_restore(w);
    Bytes b(12);
    old_format::cycle_scale_write(b.data());
    return b;
}

uint32_t cycle_scale_bytes() { return 12; }
int cycle_scale_valid(const uint8_t* d, uint32_t n) {
    return d && boot_state_section_valid(19, d, n, BOOT_STATE_VERSION);
}
int cycle_scale_read(const uint8_t* d, uint32_t n) {
    return cycle_scale_valid(d, n) && boot_state_section_apply(19, d, n, &s_cpu);
}

Bytes cycle_scale_state() {
    uint32_t w[3];
    psx_guest_cycle_scale_snapshot(w);
    Bytes b;
    append(b, w);
    append(b, psx_guest_cycle_scale_live());
    return b;
}

// A fraction wider than 16 bits or a gate other than 0 or 1: never written,
// and refused now where the frozen apply masked or rounded it.
bool cycle_scale_stricter(const Bytes& p) {
    const Words3 w = first_words(p);
    return p.size() == 12 && (w[0] > 0xFFFFu || w[1] > 1 || w[2] > 1);
}

uint32_t timers_bytes() { return 48; }
int timers_validate(const uint8_t* d, uint32_t n) { return d && boot_state_section_valid(5, d, n, BOOT_STATE_VERSION); }
int timers_read(const uint8_t* d, uint32_t n) {
    return timers_validate(d, n) && boot_state_section_apply(5, d, n, &s_cpu);
}

const Device kDevices[] = {
    {"cdrom", 11, cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_validate, cdrom_snapshot_read,
     old_format::cdrom_write, old_format::cdrom_validate, old_format::cdrom_read, cdrom_state, nullptr},
    // The sound section's contents are checked by its reader, which applies nothing it refuses.
    {"spu", 9, spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read, spu_snapshot_read, old_format::spu_write,
     old_format::spu_read, old_format::spu_read, spu_state, nullptr},
    {"mdec", 15, mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_validate, mdec_snapshot_read,
     old_format::mdec_write, old_format::mdec_validate, old_format::mdec_read, mdec_state, nullptr},
    {"sio", 13, sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_validate, sio_snapshot_read, old_format::sio_write,
     old_format::sio_validate, old_format::sio_read, sio_state, nullptr},
    {"gpu", 7, gpu_snapshot_bytes, gpu_snapshot_write, gpu_snapshot_validate, gpu_snapshot_read, old_format::gpu_write,
     old_format::gpu_validate, old_format::gpu_read, gpu_state, nullptr},
    // The DMA reader checks everything before it applies anything.
    {"dma", 12, dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_read, dma_snapshot_read, old_format::dma_write,
     old_format::dma_read, old_format::dma_read, dma_state, nullptr},
    {"root counters", 5, timers_bytes, boot_state_timers_write, timers_validate, timers_read, old_format::timers_write,
     old_format::timers_validate, old_format::timers_read, no_state, nullptr},
    {"cpu timing", 20, timing_bytes, timing_write, timing_valid, timing_read, old_timing_write, old_timing_read,
     old_timing_read, cpu_state, nullptr},
    {"interrupts", 4, interrupts_snapshot_bytes, interrupts_snapshot_write, interrupts_snapshot_validate,
     interrupts_snapshot_read, old_format::irq_write, old_format::irq_validate, old_format::irq_read, irq_state,
     irq_stricter},
    // The queue's reader checks the count against the payload's size before it takes a frame.
    {"cd audio queue", 21, spu_cd_snapshot_bytes, spu_cd_snapshot_write, spu_cd_snapshot_read, spu_cd_snapshot_read,
     old_format::spu_cd_write, old_format::spu_cd_read, old_format::spu_cd_read, spu_cd_state, nullptr},
    {"memory control", 26, memory_control_snapshot_bytes, memory_control_snapshot_write,
     [](const uint8_t* d, uint32_t n) { return memory_control_snapshot_validate(d, n, nullptr); },
     memory_control_snapshot_read, old_format::memory_control_write, old_format::memory_control_validate,
     old_format::memory_control_read, memory_control_state, nullptr},
};

// Sections the demo's images lack, with the payload the frozen writer makes.
struct Made {
    Device d;
    Bytes (*make)();
};

const Made kMade[] = {
    {{"mod memory", 17, psx_mod_memory_snapshot_bytes, psx_mod_memory_snapshot_write, psx_mod_memory_snapshot_validate,
      psx_mod_memory_snapshot_read, old_format::mod_memory_write, old_format::mod_memory_validate,
      old_format::mod_memory_read, mod_memory_state, nullptr},
     make_mod_memory},
    {{"cycle scale", 19, cycle_scale_bytes, boot_state_cycle_scale_write, cycle_scale_valid, cycle_scale_read,
      old_format::cycle_scale_write, old_format::cycle_scale_validate, old_format::cycle_scale_read, cycle_scale_state,
      cycle_scale_stricter},
     make_cycle_scale},
};

Bytes write_with(uint32_t size, void (*w)(uint8_t*)) {
    Bytes b(size, 0xA5);
    w(b.data());
    return b;
}

class OldFormat : public ::testing::Test {
  protected:
    static disc_test::ScratchDir* s_tmp;
    // Real machines: the demo while it boots, loads and plays, and the decoder guest.
    static std::vector<Bytes> s_images;

    static void SetUpTestSuite() {
        s_tmp = new disc_test::ScratchDir;
        const std::filesystem::path iso = run_exe_util::make_demo_disc(s_tmp->p);
        ASSERT_FALSE(iso.empty());
        const std::filesystem::path log = s_tmp->p / "log";
        for (int frames : {40, 90, 300}) {
            const std::filesystem::path st = s_tmp->p / ("demo" + std::to_string(frames) + ".pst");
            ASSERT_EQ(run_exe_util::run_exe("--bios bundled --disc " + disc_test::q(iso) + " --frames " +
                                                std::to_string(frames) + " --pad 30:FFF7,60:FFFF,200:BFFF,220:FFFF" +
                                                " --save-state " + disc_test::q(st),
                                            log),
                      0);
            s_images.push_back(run_exe_util::slurp(st));
        }
        const std::filesystem::path st = s_tmp->p / "mdec.pst";
        ASSERT_EQ(run_exe_util::run_exe(disc_test::q(std::filesystem::path(PSXV_GUEST_DIR) / "mdec_pio.exe") +
                                            " --cycles 20000000 --save-state " + disc_test::q(st),
                                        log),
                  0);
        s_images.push_back(run_exe_util::slurp(st));
    }
    static void TearDownTestSuite() {
        delete s_tmp;
        s_tmp = nullptr;
        s_images.clear();
    }

    void SetUp() override { ASSERT_EQ(s_images.size(), 4u); }

    // A machine at power-on with the image's clock, so distances count alike.
    static void fresh_machine(const std::vector<Section>& secs) {
        psx_machine_power_on();
        psx_cpu_reset(&s_cpu);
        const Bytes* clk = payload_of(secs, 6);
        ASSERT_NE(clk, nullptr);
        ASSERT_TRUE(psx_clock_snapshot_read(clk->data(), uint32_t(clk->size())));
    }

    // The device state and the frozen writer's bytes after one reader took p.
    struct Loaded {
        int ok;
        Bytes state, written;
    };
    static Loaded load_with(const std::vector<Section>& secs, const Device& d, const Bytes& p, bool old_reader) {
        fresh_machine(secs);
        Loaded l{(old_reader ? d.old_read : d.read)(p.data(), uint32_t(p.size())), {}, {}};
        l.state = d.state();
        l.written = write_with(d.bytes(), d.old_write);
        return l;
    }

    // Every byte of base set to values past the usual bounds, and base a few
    // bytes longer or shorter: the walk refuses what the frozen validator
    // refused (and what d.stricter names), and the edits both take load alike.
    static void sweep(const std::vector<Section>& secs, const Device& d, const std::string& name, const Bytes& base) {
        int disagree = 0, refused = 0, checked = 0;
        auto probe = [&](const Bytes& p, const std::string& change) {
            const int before = d.old_validate(p.data(), uint32_t(p.size())) != 0;
            const int now = d.validate(p.data(), uint32_t(p.size())) != 0;
            const int expect = before && !(d.stricter && d.stricter(p));
            refused += !before;
            if (expect != now && disagree++ < 5)
                ADD_FAILURE() << d.name << " " << name << " layout, " << change << ": frozen validator "
                              << (before ? "accepts" : "refuses") << ", the walk " << (now ? "accepts" : "refuses")
                              << (expect != before ? " (it should refuse)" : "");
            // Loads of accepted edits, on a sample: the same device state.
            if (before && now && ++checked % 251 == 0) {
                const Loaded a = load_with(secs, d, p, true), b = load_with(secs, d, p, false);
                EXPECT_TRUE(a.state == b.state && a.written == b.written) << d.name << " " << name << ", " << change;
            }
        };
        // Every byte of the payload set to values past the usual bounds.
        for (size_t off = 0; off < base.size(); ++off)
            for (uint8_t v : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x08), uint8_t(0x02)}) {
                if (base[off] == v) continue;
                Bytes p = base;
                p[off] = v;
                probe(p, "byte " + std::to_string(off) + " = " + std::to_string(v));
            }
        for (long delta : {-1L, 1L, 4L, -4L}) {
            if (delta < 0 && base.size() < size_t(-delta)) continue;
            Bytes p = base;
            p.resize(size_t(long(base.size()) + delta), 0);
            probe(p, "size " + std::to_string(p.size()));
        }
        EXPECT_EQ(disagree, 0) << d.name << " " << name;
        EXPECT_EQ(d.validate(nullptr, uint32_t(base.size())), 0) << d.name;
        EXPECT_GT(refused, 0) << d.name << " " << name << ": no edit was refused";
    }
};

disc_test::ScratchDir* OldFormat::s_tmp = nullptr;
std::vector<Bytes> OldFormat::s_images;

TEST_F(OldFormat, TheWalksWriteTheFrozenWritersBytesForTheSameMachine) {
    for (size_t i = 0; i < s_images.size(); ++i) {
        const std::vector<Section> secs = sections_of(s_images[i]);
        ASSERT_FALSE(secs.empty()) << "image " << i;
        for (const Device& d : kDevices) {
            const Bytes* p = payload_of(secs, d.id);
            ASSERT_NE(p, nullptr) << d.name;
            fresh_machine(secs);
            ASSERT_TRUE(d.read(p->data(), uint32_t(p->size()))) << d.name << " image " << i;
            ASSERT_EQ(d.bytes(), p->size()) << d.name;
            const Bytes now = write_with(d.bytes(), d.write), before = write_with(d.bytes(), d.old_write);
            EXPECT_TRUE(now == before) << d.name << " image " << i
                                       << ": the walk's bytes differ from the frozen writer's";
            EXPECT_TRUE(now == *p) << d.name << " image " << i << ": a load and a save do not give the payload back";
        }
    }
}

// The older layouts of each section, cut or edited from a real payload.
std::vector<std::pair<std::string, Bytes>> layouts(const Device& d, const Bytes& p) {
    std::vector<std::pair<std::string, Bytes>> out{{"today's", p}};
    auto cut = [&](const char* name, size_t n) { out.push_back({name, Bytes(p.begin(), p.begin() + n)}); };
    if (d.id == 11) {
        cut("without the release time", 23757);
        cut("without the volumes", 23745);
        cut("without the setloc flags", 23739);
        cut("without the ring", 4935);
    } else if (d.id == 26) {
        cut("without the bus state", 72);
    } else if (d.id == 4) {
        cut("without the cycle count", 8);
    } else if (d.id == 9) {
        cut("without the clock remainder", 3312);
    } else if (d.id == 13) {
        cut("without the device kind", 555);
        cut("without the mode lock", 553);
        cut("without the jog dial", 551);
        cut("without the rumble", 543);
    } else if (d.id == 15) {
        Bytes v1 = p;
        v1[0] = 1;
        const int64_t none = 1000;
        std::memcpy(v1.data() + 332, &none, 8);
        out.push_back({"version 1 without a colour decode", v1});
        // Halfwords of a command half received and output half read.
        Bytes mid(p.begin(), p.begin() + 340);
        const uint32_t expected = 96, received = 40, out_len = 384, out_pos = 128;
        std::memcpy(mid.data() + 8, &expected, 4);
        std::memcpy(mid.data() + 48, &out_pos, 4);
        std::memcpy(mid.data() + 324, &received, 4);
        std::memcpy(mid.data() + 328, &out_len, 4);
        for (uint32_t i = 0; i < 2 * received + out_len; ++i) mid.push_back(uint8_t(i * 37 + 11));
        out.push_back({"mid-decode", mid});
        Bytes tail = mid;
        tail.resize(mid.size() + 6, 0xEE);
        out.push_back({"mid-decode with bytes behind it", tail});
    }
    return out;
}

TEST_F(OldFormat, SectionsSavedBeforeTheChangeLoadIntoTheSameMachine) {
    for (size_t i = 0; i < s_images.size(); ++i) {
        const std::vector<Section> secs = sections_of(s_images[i]);
        for (const Device& d : kDevices) {
            for (const auto& [name, p] : layouts(d, *payload_of(secs, d.id))) {
                const std::string what = std::string(d.name) + " " + name + " layout, image " + std::to_string(i);
                ASSERT_TRUE(d.old_validate(p.data(), uint32_t(p.size()))) << what;
                EXPECT_TRUE(d.validate(p.data(), uint32_t(p.size()))) << what;
                const Loaded before = load_with(secs, d, p, true), now = load_with(secs, d, p, false);
                ASSERT_TRUE(before.ok) << what;
                EXPECT_TRUE(now.ok) << what;
                EXPECT_TRUE(now.state == before.state) << what << ": the device holds another state";
                EXPECT_TRUE(now.written == before.written) << what << ": it saves other bytes";
            }
        }
    }
}

TEST_F(OldFormat, WhatTheFrozenValidatorRefusedIsRefusedAndTheRestLoadsAlike) {
    const std::vector<Section> secs = sections_of(s_images[1]);
    fresh_machine(secs);
    for (const Device& d : kDevices) {
        for (const auto& layout : layouts(d, *payload_of(secs, d.id))) {
            // Plain names: clang 14's lambdas cannot capture structured bindings.
            const std::string& name = layout.first;
            const Bytes& base = layout.second;
            // The byte sweep of the CD-ROM's long layouts differs only in the ring: today's stands for them.
            if (d.id == 11 && base.size() != CDROM_SNAPSHOT_BYTES && base.size() != 4935) continue;
            sweep(secs, d, name, base);
        }
    }
}

// The sections a demo run never saves, made by the frozen writers on a
// machine given mod memory and a gated cycle scale: the same bytes, the same
// loads and the same refusals, beyond those the walk adds on purpose.
TEST_F(OldFormat, SectionsTheDemoNeverSavesKeepTheirBytesLoadsAndRefusals) {
    const std::vector<Section> secs = sections_of(s_images[1]);
    for (const Made& m : kMade) {
        const Device& d = m.d;
        const Bytes base = m.make();
        ASSERT_FALSE(base.empty()) << d.name;
        fresh_machine(secs);
        ASSERT_TRUE(d.read(base.data(), uint32_t(base.size()))) << d.name;
        ASSERT_EQ(d.bytes(), base.size()) << d.name;
        EXPECT_TRUE(write_with(d.bytes(), d.write) == base)
            << d.name << ": the walk's bytes differ from the frozen writer's";
        const Loaded before = load_with(secs, d, base, true), now = load_with(secs, d, base, false);
        ASSERT_TRUE(before.ok && now.ok) << d.name;
        EXPECT_TRUE(now.state == before.state && now.written == before.written) << d.name;
        sweep(secs, d, "made", base);
    }
    // A stored gate of 2 was taken as open; a fraction past 16 bits lost its high half.
    const Bytes good = make_cycle_scale();
    for (uint32_t word : {0u, 1u, 2u}) {
        Bytes bad = good;
        const uint32_t v = word ? 2u : 0x10000u;
        std::memcpy(bad.data() + 4 * word, &v, 4);
        EXPECT_TRUE(old_format::cycle_scale_read(bad.data(), 12)) << word;
        const Bytes held = cycle_scale_state();
        EXPECT_FALSE(cycle_scale_read(bad.data(), 12)) << "word " << word;
        EXPECT_TRUE(cycle_scale_state() == held) << "a refused section changes nothing, word " << word;
    }
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_set(1);
    psx_mod_memory_begin_session(0);
}

// psxv-dev runs on from the image it saved and from the same image with the
// device sections the frozen writers made, for a second of play each.
TEST_F(OldFormat, AnImageTheFrozenWritersMadeRunsOnLikeTheOneSaved) {
    const Bytes& image = s_images[1];
    const std::vector<Section> secs = sections_of(image);
    std::vector<Section> frozen;
    for (const Device& d : kDevices) {
        const Bytes* p = payload_of(secs, d.id);
        fresh_machine(secs);
        ASSERT_TRUE(d.old_read(p->data(), uint32_t(p->size()))) << d.name;
        frozen.push_back({d.id, write_with(d.bytes(), d.old_write)});
    }
    const std::filesystem::path iso = s_tmp->p / "demo.iso", log = s_tmp->p / "log";
    const std::filesystem::path saved = s_tmp->p / "demo90.pst", old = s_tmp->p / "frozen.pst";
    const Bytes rebuilt = image_with(image, secs, frozen);
    std::ofstream(old, std::ios::binary).write(reinterpret_cast<const char*>(rebuilt.data()), long(rebuilt.size()));
    Bytes after[2];
    for (int n = 0; n < 2; ++n) {
        const std::filesystem::path from = n ? old : saved, to = s_tmp->p / ("on" + std::to_string(n) + ".pst");
        ASSERT_EQ(run_exe_util::run_exe("--bios bundled --disc " + disc_test::q(iso) + " --frames 150 --load-state " +
                                            disc_test::q(from) + " --save-state " + disc_test::q(to),
                                        log),
                  0)
            << (n ? "the frozen writers' image" : "the saved image");
        after[n] = run_exe_util::slurp(to);
    }
    ASSERT_GT(after[0].size(), 36u);
    EXPECT_TRUE(after[0] == after[1]) << "the runs from the two images part";
}

}  // namespace
