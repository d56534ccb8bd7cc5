// F12's screenshots: the raw 320x200 frame with its palette, and a 4:3 enlargement of 5x6
// pixels per pixel (1600x1200), as kelvas5-NNNN.png and kelvas5-NNNN-4x3.png under the first
// number neither name is taken for, in the start directory. They are written on a thread of
// their own, so the window presents on meanwhile.
#pragma once
#include <string>

#include "machine/display_frame.h"

// Writes both files of `frame` into `dir` and returns the line for stderr (without "kelvas5: "
// and the newline): the names written, or why nothing was.
std::string WriteScreenshots(const DisplayFrame& frame, const std::string& dir);

// The window's F12: `frame` is written into `dir` on the screenshots' thread (started at the
// first), and its line goes to stderr. Screenshots asked for in a row are written in turn.
void QueueScreenshot(const DisplayFrame& frame, const std::string& dir);
// Waits until every screenshot asked for is written, and ends the thread.
void FinishScreenshots();
