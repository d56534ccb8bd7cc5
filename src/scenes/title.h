// Scenes 1, 2 and 5: the title animation smoothed into a running average, with noise, texts
// and, at the end, a fade to black.
#pragma once

void RunScene1();
void RunScene2();
void RunScene5();

// One pass of scene 1's drawing, without the music query (for benchmarks).
void DrawScene1Pass();
