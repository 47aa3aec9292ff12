#pragma once
// The text forms of a device link's traffic: the "log" lines the browsers see, and the console
// line of an event nobody asked for.

#include <string>

#include "logger/chan_logger.hpp"
#include "zor_simple/requester.hpp"

namespace api {

// "--> 1A 06 ..." for received bytes, "<-- ..." for sent ones, an error's text.
std::string TrafficLine(const logger::Value& v);

// A frame nobody took, a refused frame's error, or an object that reports no value.
std::string EventText(const zor_simple::Event& e);

}  // namespace api
