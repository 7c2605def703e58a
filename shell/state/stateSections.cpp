// The rows of the save-state sections: one per part of the host that keeps state of its own.
#include "shell/state/stateSections.h"

#include "shell/run/keyQueue.h"

const std::vector<StateSectionKind>& stateSectionKinds() {
    static const std::vector<StateSectionKind> kinds = {
        {"keys", captureKeyQueue, checkKeyQueue, restoreKeyQueue},  // queued key events and holds
    };
    return kinds;
}
