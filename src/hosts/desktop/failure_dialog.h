// A failure started from a menu has nobody reading stderr: the message is shown in a dialog too.
#pragma once
#include <string>

// Whether nobody sees stderr: neither stdout nor stderr is a terminal or a pipe (they go to a
// log, a file, /dev/null) and the process has no controlling terminal, as a program started
// from a desktop menu.
bool StartedWithoutTerminal();

// Shows `report` (the lines written to stderr) in an error dialog when StartedWithoutTerminal()
// and a display is there; returns when the dialog is closed.
void ShowFailureDialog(const std::string& report);
