// install: puts the VRX20 adjustment software on a hard drive.
#include <csignal>
#include <iostream>
#include <unistd.h>

#include "install/inst_drive.h"
#include "install/install.h"

int main(int argc, char** argv)
{
    // Never shadow install(1) silently: this program takes no arguments.
    if (argc > 1) {
        std::cerr << (argv[0] ? argv[0] : "install")
                  << ": this is the VRX20 adjustment software installer; it takes no arguments\n";
        return 1;
    }
    // A closed terminal must end the dialogue through end of input (status 1),
    // not kill the program halfway through writing.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    vrx::install::AnswerReader in(STDIN_FILENO);
    const vrx::install::Settings settings{vrx::install::drives_root(), {}};
    return vrx::install::run_install(in, std::cout, settings);
}
