// The window's icon (the spiral of packaging/kelvas5.svg), set on the window so the window
// manager shows it (_NET_WM_ICON on X11) also where no desktop entry is installed.
#pragma once

struct SDL_Window;

void SetWindowIcon(SDL_Window* window);
