// The window's default size on the desktop SDL shows (see screen_window_size.h).
#pragma once

#include "hosts/shared/window_layout.h"

PictureRect DefaultWindowForDesktop(PixelAspect aspect);
