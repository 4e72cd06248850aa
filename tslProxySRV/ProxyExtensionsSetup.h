// Connects the offline LIST, the item-list update and the statistics receiver to the service's
// run step and sessions (the hooks of ProxyState.h). The program calls InstallProxyExtensions
// once before the service starts.
#pragma once
#include "tslCommon/ProcessUtils.h"
#include "tslProxySRV/SnmpStatistics.h"
#include "tslProxySRV/Update.h"

void InstallProxyExtensions();

// Process-wide objects, made at first use from the settings of the time and never destroyed
// (detached sessions may use them until the process ends).
CSemaphore& ItemsSemaphore();
CItemListUpdate& ItemListUpdate();
CLogSNMP& StatisticsLog();
