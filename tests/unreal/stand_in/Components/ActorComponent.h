// Stand-in: see UnrealStandIn.h.
#pragma once
#include "../UnrealStandIn.h"
