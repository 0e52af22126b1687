#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"

uint64_t GetPhysicalMemorySize() { return win32::PhysicalMemory(); }
