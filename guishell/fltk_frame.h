// The frame's windows with FLTK 1.3 on X11: main window and menu bar, the
// modeless panels inside it, the modal About box and message boxes, and
// the save dialog.  Everything shown comes from the records of
// guishell/panel.h and guishell/shell.h.
#pragma once
#include "guishell/panel.h"
#include "guishell/shell.h"

// Opens the X display named by DISPLAY; 1 when it could be opened (the
// FLTK frame can then be used), 0 when there is none.
int fltk_frame_open();

extern const FrameOps fltk_frame;

// Metrics of the dialog font on the open display.
DialogFont fltk_dialog_font();

// Centre of control id of a panel built from layout, in pixels from the
// main window's top-left corner; 0 when layout has no such control.
int fltk_control_center(const PanelTemplate& layout, int id, int* x, int* y);
