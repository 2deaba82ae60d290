// What the entry points take from the operating system besides the Env: the
// command line, the program's folder, the console and the processors. One
// implementation per system, chosen by the build (posix_process.cc here).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os/env.h"

namespace tallevo {

// The real file system and clock of the system the program was built for.
std::unique_ptr<Env> new_system_env();

// The arguments after the program's name, in UTF-8: on POSIX `argv` as
// given, on Windows the command line as the system holds it (UTF-16),
// converted, so that no letter is lost to a code page.
std::vector<std::string> command_arguments(int argc, char** argv);

// The folder of the running executable, in UTF-8; from `argv0` when the
// system cannot say.
std::string program_folder(const char* argv0);

// The current folder in UTF-8; "" when it cannot be read.
std::string current_folder();

// Makes std::cout and std::cerr carry UTF-8 text unchanged: bytes as
// written when they go to a file or a pipe (no line ends translated), and
// the letters themselves on a console window. Call once, before any output.
void set_up_console_output();

// The number of processors the process may use: those of its affinity,
// and on Linux no more than its control group's CPU quota allows (see
// cpu_quota.h); at least 1.
int available_processors();

}  // namespace tallevo
