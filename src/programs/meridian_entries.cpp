// The console's table of entries filled in from the subsystems that plug into it.
#include "programs/meridian_entries.h"

#include "console/meridian.h"
#include "maintenance/daily_run.h"
#include "thief/message_thief.h"
#include "thief/thief_config.h"
#include "transfer/transfer.h"
#include "utilities/connected_callers.h"
#include "utilities/logo.h"
#include "utilities/mail_check.h"
#include "utilities/message_copy.h"
#include "utilities/message_search.h"

namespace meridian {

void wireConsoleEntries(SubsystemEntries& entries) {
    entries.messageSearch = searchMessages;
    entries.copyMessage = copyMessage;
    entries.showLogo = [](Console& c) { showLogo(c.machine, c.block); };
    entries.whoConnected = whoConnectedKey;
    entries.checkMail = checkMail;
    entries.hostModeExitSequences = stationHostModeExitSequences;
}

void wireStationEntries(LoopState& loop) {
    wireConsoleEntries(loop.entries);
    installThiefEntries(loop);
    installTransferEntries(loop);
    installMaintenanceEntries(loop.entries);
    // The daily run rewrites the message base: a stop of the station waits for its end.
    if (loop.entries.dailyMaintenance) {
        loop.entries.dailyMaintenance = [run = std::move(loop.entries.dailyMaintenance)](Console& c) {
            const Machine::StopHold hold(c.machine);
            run(c);
        };
    }
}

void runMeridianStation(Machine& machine, HandoverBlock& block) {
    runMeridian(machine, block, wireStationEntries);
}

}  // namespace meridian
