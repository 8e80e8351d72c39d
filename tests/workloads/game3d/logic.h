/* The workload's world: entities, their models and the generated game logic. */
#ifndef GAME3D_LOGIC_H
#define GAME3D_LOGIC_H
#include "gte.h"

#define ENTITY_COUNT 48

typedef struct {
    int x, y, z;
    int rx, ry, spin_x, spin_y;
    int model, kind, state, timer, hp, visible;
    u32 tint;
    int scratch[8];
} Entity;

typedef struct {
    const Vertex* verts;
    /* a, b, c, then the corners' u, v pairs in texels / 8 */
    const unsigned char (*tris)[9];
    u32 tri_count;
} Model;

extern const Model models[];
extern u32 game_frame;
int isin(int a);
int icos(int a);
void world_init(Entity* w);
void world_update(Entity* w, u32 frame);
#endif
