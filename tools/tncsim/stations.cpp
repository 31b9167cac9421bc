// The simulated stations on the air.
#include "tncsim/stations.h"

namespace tncsim {

std::unique_ptr<Station> makeStation(Air& /*air*/, const StationSpec& /*spec*/, Micros /*epoch*/) {
    return nullptr;
}

}  // namespace tncsim
