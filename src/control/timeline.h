// The scene timeline: five scenes in order, each a frame loop that ends on a music position,
// with stages inside the title scenes that switch on the position or the row (scenes/stage.h).
#pragma once

// Scenes 1 to 5 in order; returns after the fifth scene's tear-down.
void RunTimeline();
