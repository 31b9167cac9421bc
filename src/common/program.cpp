// The in-process chain of programs: runs one program body after another as their hand-overs
// ask, keeping the block and the open channels, and records how each run ended.
#include "common/program.h"
#include "platform/text.h"

#include <cctype>

#include "platform/control.h"

namespace meridian {

namespace {

// The handlers bound by one program must not outlive it: the next program binds its own.
void forgetHotKeys(Machine& machine) {
    machine.setAllHotKeys(HotKeyState::Off);
    for (int n = 1; n <= 10; ++n) machine.bindHotKey(n, nullptr);
}

}  // namespace

ChainResult runChain(Machine& machine, HandoverBlock& block, const std::string& first, const ProgramRegistry& programs,
                     int maxPrograms) {
    ChainResult result;
    std::string current = upperCase(first);
    for (int runs = 0;; ++runs) {
        if (runs >= maxPrograms) {
            result.stoppedByLimit = true;
            return result;
        }
        const auto found = programs.find(current);
        if (found == programs.end() || !found->second) {
            result.steps.push_back({current, "MISSING"});
            result.exitCode = 1;
            return result;
        }
        try {
            found->second(machine, block);
            // A body that simply returns has ended normally.
            result.steps.push_back({current, "END 0"});
            result.exitCode = 0;
            forgetHotKeys(machine);
            return result;
        } catch (const HandOver& handOver) {
            const std::string next = upperCase(handOver.program);
            result.steps.push_back({current, "HANDOVER " + next});
            forgetHotKeys(machine);
            current = next;
        } catch (const Restart&) {
            result.steps.push_back({current, "RESTART"});
            forgetHotKeys(machine);
            block = HandoverBlock{};
            machine.closeAllChannels();
        } catch (const StopRequest&) {
            result.steps.push_back({current, "END 0"});
            result.exitCode = 0;
            forgetHotKeys(machine);
            return result;
        } catch (const EndProgram& end) {
            result.steps.push_back({current, "END " + std::to_string(end.exitCode)});
            result.exitCode = end.exitCode;
            forgetHotKeys(machine);
            return result;
        }
    }
}

}  // namespace meridian
