// Start-up, the scene timeline and the normal shut-down: the demo's main flow.
#pragma once

// The whole program: start-up, scenes 1 to 5, shut-down; ends through ExitProcess.
void DemoMain();
