// Mivro: a full-screen, text-mode communications program.
#include "app/startup.h"

int main(int argc, char** argv) {
    return run_mivro(argc, argv);
}
