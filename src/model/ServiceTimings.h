#pragma once

#include "services/CodexClient.h"
#include "services/DeepSeekClient.h"
#include "services/WorkBuddyClient.h"

// The durations every service client made by the model is given: the real
// ones by default, shorter ones in tests so that no test waits real time.
struct ServiceTimings
{
    DeepSeekClient::Timing deepSeek;
    WorkBuddyClient::Timing workBuddy;
    CodexClient::Timing codex;
};
