#pragma once
// The results a meter has stored: four in flash (the latest interviews) and one per day on the
// memory card, for the months up to the present. Values grow with time so that readings look real.

#include <chrono>
#include <cstdint>
#include <string>

#include "devsim/device.hpp"

namespace devsim {

// How many results `m` has: in flash (card false), or on the card for the month.
int ResultCount(bool card, int year, int month, std::chrono::system_clock::time_point now);
// Result `n` (from 1) as a CSV line of the reading, fields separated by ";".
std::string ResultCsv(const Meter& m, bool card, int year, int month, int n,
                      std::chrono::system_clock::time_point now);
// The same reading as the meter's M-Bus long frame (RSP_UD).
Bytes ResultBin(const Meter& m, bool card, int year, int month, int n,
                std::chrono::system_clock::time_point now);

}  // namespace devsim
