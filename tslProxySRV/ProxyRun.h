// Connects the item-list update, offline LIST serving and the statistics receiver to the run
// step and the sessions (through ProxyExtensions).
#pragma once

struct ProxyPartsTiming {
    int statisticsWaitMs = 5000; // the trap receiver's wait between stop-flag checks
};

// Makes a fresh update object for this run from the settings in force and points the
// extensions at it; the objects of earlier runs stay alive (their threads are not waited for).
void InstallProxyParts(const ProxyPartsTiming& timing = {});
