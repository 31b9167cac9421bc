// The simulated stations on the air, made from the scenario's blocks: neighbour BBSs that
// speak the forwarding dialogue, network nodes, scripted callers and transfer peers, and the
// traffic that fills the monitor (chatter, and one BBS forwarding to another frame by frame).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tncsim/air.h"

namespace tncsim {

// The station a scenario block describes, started at `epoch` (scenario time 0).
std::unique_ptr<Station> makeStation(Air& air, const StationSpec& spec, Micros epoch);

// The 32-bit FNV-1a hash of a received file in hex, as the transcript notes it, so that it shows
// a file came whole.
std::string fnv1aHex(std::string_view bytes);

}  // namespace tncsim
