#pragma once
// The list behind Statuses(): mapping() enters each bridge it runs.

#include <cstddef>

#include "config/config.hpp"
#include "zor/error.hpp"

namespace bridge {

class Bridge;

// Enters a mapping about to start; returns its place in the list.
std::size_t Registered(const config::Mapping& m);
// The bridge now serves; its status is asked of it until Ended.
void Started(std::size_t slot, Bridge* bridge);
// It stopped (or never listened, `bridge` null) because of `why`; its last status stays.
void Ended(std::size_t slot, Bridge* bridge, const zor::Error& why);

}  // namespace bridge
