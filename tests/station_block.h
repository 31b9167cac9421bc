// The hand-over block as MERIDIAN hands it to RELAY or GATHER at a test station: one TNC on
// COM1 (COM2 for a second), the station Q9XYZ, a warm start.
#pragma once

#include "common/handover.h"

namespace meridian {

inline void fillStationBlock(HandoverBlock& block) {
    block.comDevice1 = "COM1:";
    block.comDevice2 = "COM2:";
    block.tncNumber1 = 1;
    block.tncNumber2 = 2;
    block.comParams = "9600,N,8,1";
    block.twoTnc = "TNC=1";
    block.ownCall = "Q9XYZ";
    block.connectText = "*** CONNECTED to ";
    block.disconnectText = "*** DISCONNECTED";
    block.addressedTnc = 1;
    block.textColour = 11;
    block.warmStart = 1;
}

}  // namespace meridian
