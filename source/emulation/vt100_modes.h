// The VT100 family's modes, attributes, reports and Linux console sequences (CSI functions that the
// dispatch table of the vt100 module names).
#pragma once

void sm();
void rm();
void sgr();
void decsca();
void decscl();
void decll();
void mc();
void dsr();
void da();
void decreqtparm();
void linux_csi();
