/*
 * Holds the one table that pairs a guest address with the instruction word expected there, and the
 * helper that turns a module's hook list into registrations. A module names a site by its
 * enumerator and supplies a callback; register_kw1_hooks looks up the address and guard word in
 * the table and passes them on with the callback. Addresses therefore live in one place, and
 * modules never spell them out. The table is constant, so registration order between modules does
 * not matter to it.
 */
#include "mods/builtin/widescreen/ws_kw1_sites.h"

#include "mods/runtime/mod_plugins.h"

namespace ws {

// Rows are found by position alone: row n belongs to the Kw1Site enumerator with value n, so a row
// must be added, moved or removed together with its enumerator. For example KW1_NC_POLYGON has
// value 8 and picks the ninth row, 0x800D4BAC. Two swapped rows still compile and would hook the
// wrong instruction. One row too many is a compile error, but a missing one leaves a zeroed entry
// at the end. The address and word of a row belong together and change as a pair.
const Kw1SiteEntry k_kw1_sites[KW1_SITE_COUNT] = {
    {0x800D41F8u, 0xAC8A0000u, "sw t2,0(a0): store the vertex bound"},
    {0x800D4234u, 0x0085102Bu, "sltu v0,a0,a1: test against the cell bound"},
    {0x800D598Cu, 0x05C00001u, "bltz t6: right edge"},
    {0x800D5994u, 0x05C10001u, "bgez t6: left edge"},
    {0x80077BDCu, 0x01455023u, "subu t2,t2,a1: screen-origin test"},
    {0x800CF0C4u, 0x01455023u, "subu t2,t2,a1: screen-origin test"},
    {0x800D18F0u, 0x01455023u, "subu t2,t2,a1: screen-origin test"},
    {0x800D69B8u, 0x01455023u, "subu t2,t2,a1: screen-origin test"},
    {0x800D4BACu, 0x05600001u, "bltz t3: drop the world polygon"},
    {0x800D4C4Cu, 0x05E00001u, "bltz t7: back face"},
    {0x800D4D04u, 0xAD130000u, "sw s3,0(t0): link the triangle packet"},
    {0x800D4E34u, 0xAD130000u, "sw s3,0(t0): link the four-vertex packet"},
    {0x800D4E64u, 0xAD130000u, "sw s3,0(t0): link the four-vertex packet"},
    {0x800D4F68u, 0x0C035400u, "jal 0x800D5000: the subdivision size test"},
    {0x800D4F70u, 0x10400001u, "beqz v0: no subdivision"},
    {0x800D4F98u, 0x10400001u, "beqz v0: no subdivision"},
    {0x800CF334u, 0x31E20001u, "andi v0,t7,1: object triangle"},
    {0x800D663Cu, 0xACB30000u, "sw s3,0(a1): link a sub-packet"},
    {0x800D66E4u, 0xACB30000u, "sw s3,0(a1): link a sub-packet"},
    {0x800D678Cu, 0xACB30000u, "sw s3,0(a1): link a sub-packet"},
    {0x800D683Cu, 0xACB30000u, "sw s3,0(a1): link a sub-packet"},
    {0x800D74ACu, 0xACB30000u, "sw s3,0(a1): link a sub-triangle"},
    {0x800D7554u, 0xACB30000u, "sw s3,0(a1): link a sub-triangle"},
    {0x800E82B4u, 0x27BDFFD8u, "addiu sp,sp,-40: the sprite sort's entry"},
    {0x800C973Cu, 0x3C028012u, "lui v0,0x8012: the end of the frame"},
    {0x800E6DD8u, 0x3C081F80u, "lui t0,0x1F80: start the ordering-table transfer"},
    {0x800D40A4u, 0x27BDFFB8u, "addiu sp,sp,-72: the world renderer's entry"},
    {0x800D482Cu, 0x15600001u, "bnez t3: after the world's three-vertex transform"},
    {0x800D1BE0u, 0x27BDFFB8u, "addiu sp,sp,-72: the actor renderer's entry"},
    {0x800D2424u, 0x27BDFFB8u, "addiu sp,sp,-72: the second actor renderer's entry"},
    {0x800D1DACu, 0x2631FFFFu, "addiu s1,s1,-1: after the actor's transform"},
    {0x800D25ECu, 0x2631FFFFu, "addiu s1,s1,-1: after the second actor's transform"},
    {0x800D1F48u, 0x8D6E0000u, "lw t6,0(t3): the actor triangle's first vertex"},
    {0x800D26B4u, 0x8D6E0000u, "lw t6,0(t3): the second actor triangle's first vertex"},
    {0x800D2068u, 0xA68E000Eu, "sh t6,14(s4): the actor packet, positions at 8, 20, 32"},
    {0x800D2110u, 0xA68E000Eu, "sh t6,14(s4): the actor packet, positions at 8, 16, 24"},
    {0x800D2158u, 0xAE8E000Cu, "sw t6,12(s4): the actor packet, positions at 8, 12, 16"},
    {0x800D2794u, 0xA68E000Eu, "sh t6,14(s4): the second actor packet, positions at 8, 16, 24"},
    {0x800D283Cu, 0xAE8E000Cu, "sw t6,12(s4): the second actor packet, positions at 8, 12, 16"},
    {0x800CF0E4u, 0x27BDFFB8u, "addiu sp,sp,-72: the object renderer's entry"},
    {0x800CF24Cu, 0x00407821u, "move t7,v0: after the object's transform"},
    {0x800D5AFCu, 0x0C035800u, "jal 0x800D6000: subdivide a four-vertex packet"},
    {0x800D5B2Cu, 0x0C035800u, "jal 0x800D6000: subdivide a four-vertex packet"},
    {0x800D68D8u, 0x0C035C00u, "jal 0x800D7000: subdivide a part again"},
    {0x800D68FCu, 0x0C035C00u, "jal 0x800D7000: subdivide a part again"},
    {0x800D75B8u, 0x0C035C00u, "jal 0x800D7000: subdivide a triangle part again"},
    {0x8001FCA0u, 0x0C007F40u, "jal 0x8001FD00: apply the camera record"},
    {0x800D39D8u, 0x27BDFFD0u, "addiu sp,sp,-48: a rendering routine's entry"},
    {0x8001FC90u, 0x0C007F80u, "jal 0x8001FE00: a call four instructions before the camera is applied"},
    {0x800D2050u, 0xAE8F000Cu, "sw t7,12(s4): the texture word after the shaded packet's vertex 0"},
    {0x800D205Cu, 0xAE980018u, "sw t8,24(s4): the texture word after the shaded packet's vertex 1"},
    {0x800D2100u, 0xAE8F000Cu, "sw t7,12(s4): the texture word after the flat packet's vertex 0"},
    {0x800D2108u, 0xAE980014u, "sw t8,20(s4): the texture word after the flat packet's vertex 1"},
    {0x800D2784u, 0xAE8F000Cu, "sw t7,12(s4): the texture word after the second flat packet's vertex 0"},
    {0x800D278Cu, 0xAE980014u, "sw t8,20(s4): the texture word after the second flat packet's vertex 1"},
    {0x800D08E0u, 0x0060F021u, "move s8,v1: take the chosen model"},
    {0x80037C10u, 0xA4430036u, "sh v1,54(v0): store the new pitch"},
};

// Each hook's site indexes the table directly, so it must lie between 0 and KW1_SITE_COUNT - 1. An
// empty list registers nothing and returns 1.
int register_kw1_hooks(const char* plugin, const Kw1Hook* hooks, size_t count) {
    int ok = 1;
    // The results are combined with a bitwise and, so a refused hook does not stop the loop: the
    // later ones are still registered and the function returns 0. Hooks taken before or after a
    // refusal stay registered, since nothing is rolled back here.
    for (size_t i = 0; i < count; ++i)
        ok &= psx_mod_register_instruction_plugin(plugin, k_kw1_sites[hooks[i].site].pc,
                                                  k_kw1_sites[hooks[i].site].word, hooks[i].cb);
    return ok;
}

}  // namespace ws
