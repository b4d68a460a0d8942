#pragma once
// Forwards to the failure types (now in formats/) and the diagnostic line, for code
// written before they were split; new code includes those headers directly.

#include "app/diagnostic.h"
#include "formats/errors.h"
