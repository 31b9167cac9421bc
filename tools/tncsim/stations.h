// The simulated stations on the air, made from the scenario's blocks: neighbour BBSs that
// speak the forwarding dialogue, network nodes, scripted callers and transfer peers, and the
// traffic that fills the monitor (chatter, and one BBS forwarding to another frame by frame).
#pragma once

#include <memory>

#include "tncsim/air.h"

namespace tncsim {

// The station a scenario block describes, started at `epoch` (scenario time 0).
std::unique_ptr<Station> makeStation(Air& air, const StationSpec& spec, Micros epoch);

}  // namespace tncsim
