// Scene 4: a still picture under an outlined title; the motion is a wave through the palette.
#pragma once
#include <cstdint>

extern uint8_t WavePhase;

// The wave table of one phase: W[i] = 255 sin(i pi / D), D = 400 sin(phase pi / 128) + 812.
void BuildWaveTable(uint8_t phase, int16_t table[256]);

void RunScene4();

// One frame without the music query (for benchmarks).
void DrawScene4Frame();
