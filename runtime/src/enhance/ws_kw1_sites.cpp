/*
 * Constant table of instruction sites in the game's code, each with its address, the instruction
 * word belonging there and a readable note. It holds no logic.
 */
#include "enhance/ws_kw1_sites.h"

namespace ws {

// Rows are not in address order, so a binary search would fail. A word alone does not identify a
// site: 0x01455023 appears at four addresses. The explicit array size makes a surplus row a
// compile error, but missing rows would be silently zero-filled.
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
};

}  // namespace ws
