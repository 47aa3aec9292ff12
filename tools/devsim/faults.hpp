#pragma once
// Faults the simulator injects on request; each may be changed while it runs.

#include <atomic>

namespace devsim {

struct Faults {
  std::atomic<int> delayMs{0};       // wait before each answer, milliseconds
  std::atomic<int> baud{0};          // emulated line speed, bits per second (0: full speed)
  std::atomic<int> dropEvery{0};     // swallow every n-th answer (0: none)
  std::atomic<int> corruptEvery{0};  // spoil the FCS of every n-th answer (0: none)
  std::atomic<int> splitBytes{0};    // write answers in pieces of this many bytes (0: whole)
  std::atomic<int> silentId{-1};     // never answer this object id (-1: none)
  std::atomic<int> silentBlock{-1};  // never answer the firmware block write with this number
  std::atomic<bool> log{false};      // print every frame received and sent on stderr
};

}  // namespace devsim
