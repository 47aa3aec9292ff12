#pragma once
// Line settings as POSIX termios: what a port is asked for, and whether it holds it.

#include <termios.h>

#include "config/line.hpp"

namespace io {

// Fills `t` (the port's current settings) with what `line` asks for; false when termios cannot
// say it (a speed without a B constant, 1.5 stop bits with more than 5 data bits). Speed, size,
// parity, stop bits and flow control come through Asio's serial port options; mark and space
// parity (CMSPAR) and 1.5 stop bits (CSTOPB with 5 data bits), which Asio lacks, are added here.
bool AskFor(termios& t, const config::Line& line);

// Whether `got`, read back from the port, holds what `asked` asks for. A pseudo-terminal's driver
// forces 8 data bits and clears the parity enable, so with `pty` those two are not compared.
bool Holds(const termios& got, const termios& asked, bool pty);

}  // namespace io
