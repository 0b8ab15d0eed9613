// The program's entry point; the game starts in run_game.

#include "lifecycle/lifecycle.h"

int main(int argc, char** argv) {
    zarn::run_game(argc, argv);
}
