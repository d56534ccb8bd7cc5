// Scene 3: a texture revealed texel by texel, turning and circling over a fixed backdrop.
#pragma once
#include <cstdint>

extern uint8_t RotoAngle;
extern uint8_t RotoPhase;
extern uint16_t RevealLevel;

void RunScene3();

// One frame of the scene without the retrace wait and the music query (for benchmarks).
void DrawScene3Frame();
