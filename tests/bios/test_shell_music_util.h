// The music player's per-tick effect pass as the shell tests set it up: a
// row of cells, one channel record each, the tick counter and panning.
#pragma once
#include "test_shell_util.h"

namespace shell_test {

constexpr uint32_t EFFECTS = 0x80032B24;
constexpr uint32_t ROW = 0x80120000;  // the row's cells
constexpr uint32_t ROW_CELL = 0x80043D68, CHANNELS = 0x80043D88, TICKS = 0x80043D70, PANNING = 0x80043D48,
                   SCALE = 0x80043D40, RECORDS = 0x80044E88, PERIODS = 0x800437D4;

struct Channel {
    uint8_t command = 15, param = 0;
    uint16_t note = 0;
    int16_t period = 0;
    uint16_t target = 0;
    uint8_t speed = 0, volume = 0;
    int8_t vib_pos = 0, trem_pos = 0;
    uint8_t vib = 0, trem = 0, wave = 0;
};

inline uint32_t record(int ch) { return RECORDS + 16 * uint32_t(ch); }
inline void put_channels(uint8_t* ram, const std::vector<Channel>& chans, uint32_t tick, uint32_t panning) {
    wr32(ram, ROW_CELL, ROW);
    wr32(ram, CHANNELS, uint32_t(chans.size()));
    wr32(ram, TICKS, tick);
    wr32(ram, PANNING, panning);
    wr32(ram, SCALE, 0x10000);  // the voice volume writes what it is handed
    for (size_t i = 0; i < chans.size(); i++) {
        const Channel& c = chans[i];
        uint8_t* cell = ram + ((ROW + 4 * i) & 0x1FFFFF);
        cell[0] = 0x01;  // a period and a sample: the pass reads neither
        cell[1] = 0xAC;
        cell[2] = uint8_t(0x10 | c.command);
        cell[3] = c.param;
        uint8_t* rec = ram + (record(int(i)) & 0x1FFFFF);
        std::memset(rec, 0, 16);
        std::memcpy(rec + 0, &c.note, 2);
        std::memcpy(rec + 2, &c.period, 2);
        std::memcpy(rec + 4, &c.target, 2);
        rec[6] = c.speed;
        rec[7] = c.volume;
        rec[9] = uint8_t(c.vib_pos);
        rec[10] = uint8_t(c.trem_pos);
        rec[11] = c.vib;
        rec[12] = c.trem;
        rec[13] = c.wave;
    }
}

// A row that holds every handler, played at ticks that take each of its paths.
inline std::vector<Channel> every_effect_row() {
    std::vector<Channel> row(13);
    row[0].command = 0, row[0].param = 0x47, row[0].note = 14, row[0].period = 381;
    row[1].command = 1, row[1].param = 3, row[1].period = 300;
    row[2].command = 3, row[2].period = 500, row[2].target = 420, row[2].speed = 9;
    row[3].command = 4, row[3].period = 320, row[3].vib = 0x96, row[3].vib_pos = 27;
    row[4].command = 6, row[4].param = 0x30, row[4].volume = 20, row[4].period = 250, row[4].vib = 0x44,
    row[4].wave = 1;
    row[5].command = 7, row[5].volume = 40, row[5].trem = 0x03, row[5].trem_pos = -7;
    row[6].command = 10, row[6].param = 0x04, row[6].volume = 2;
    row[7].command = 14, row[7].param = 0x92, row[7].volume = 9;
    row[8].command = 5, row[8].param = 0x21, row[8].volume = 62, row[8].period = 200, row[8].target = 260,
    row[8].speed = 50;
    row[9].command = 14, row[9].param = 0xC2, row[9].volume = 30;
    row[10].command = 2, row[10].param = 0x40, row[10].period = 880;
    row[11].command = 10, row[11].param = 0xA0, row[11].volume = 50;
    row[12].command = 12, row[12].param = 0x20;  // no work per tick
    row[0].wave = 0x81;                          // every tremolo: the ramp, depth 8
    return row;
}

}  // namespace shell_test
