/*
 * Logs the picture's placement, and remembers the last output size so that repeated presents stay
 * quiet.
 */
#include "hosts/desktop/present.h"

#include "machine/diag.h"

void NoteLayout(int output_w, int output_h, const PictureLayout& layout) {
    // No real size is -1, so the first call logs.
    static int logged_w = -1;
    static int logged_h = -1;
    if (output_w == logged_w && output_h == logged_h) return;
    logged_w = output_w;
    logged_h = output_h;
    DiagnosticLog("picture: output %dx%d dest %d,%d %dx%d", output_w, output_h, layout.dest.x,
                  layout.dest.y, layout.dest.w, layout.dest.h);
}
