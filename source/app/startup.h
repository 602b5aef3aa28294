// Start-up, the main loop and shutdown, in that order; gives the exit status.
#pragma once

int run_mivro(int argc, char** argv);
