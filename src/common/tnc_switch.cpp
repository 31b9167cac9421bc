// The active-TNC switch. With two TNCs the channels are closed and opened again the
// other way round, then the TNC that became active gets the port command.
#include "common/tnc_switch.h"

#include "common/drain.h"
#include "platform/errors.h"

namespace meridian {

std::string channelOpenTextFor(std::string_view device, std::string_view comParams) {
    std::string text(device);
    text += comParams;
    text += ",CS0,DS0,CD0";
    return text;
}

void switchTnc(Machine& machine, HandoverBlock& block, std::string_view portCommand, int& mode) {
    if (!twoTncs(block)) {
        drainTncInput(machine, block, mode);
        return;
    }
    TextScreen& screen = machine.screen();
    skipOnError([&] { machine.closeAllChannels(); });
    screen.locate(19, 1);
    screen.print(std::string(80, ' '));
    block.cursorRow = 19;
    block.cursorCol = 1;
    screen.locate(19, 1);
    // A number that names neither TNC is taken as TNC 1, so channel 1 is never left closed.
    const bool firstActive = block.addressedTnc == block.tncNumber1 || block.addressedTnc != block.tncNumber2;
    const std::string& activeDevice = firstActive ? block.comDevice1 : block.comDevice2;
    const std::string& otherDevice = firstActive ? block.comDevice2 : block.comDevice1;
    skipOnError([&] { machine.openChannel(1, channelOpenTextFor(activeDevice, block.comParams)); });
    skipOnError([&] { machine.openChannel(2, channelOpenTextFor(otherDevice, block.comParams)); });
    screen.setColours(12, 0);
    screen.printLine("Addressing " + activeDevice);
    skipOnError([&] {
        machine.writeLine(2,
                          "\x03"
                          "CONOK OFF");
    });
    if (block.linkUp == 0) skipOnError([&] { machine.writeLine(1, portCommand); });
    if (block.linkUp == 0 && firstActive) {
        skipOnError([&] { machine.writeLine(1, std::string("\x03") + std::string(portCommand)); });
        skipOnError([&] { machine.writeLine(2, portCommand); });
    }
    drainTncInput(machine, block, mode);
}

}  // namespace meridian
