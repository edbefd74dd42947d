// penlyn, the tray program.
#include "PLProgram.h"

int main(int argc, char** argv)
{
    return pl::app::RunPenlyn(argc, argv);
}
