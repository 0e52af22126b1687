/*
 * Defines the single ArchiveSettings object shared across the program, default-initialised at
 * startup.
 */
#include "cli/ArchiveSettings.h"

ArchiveSettings archiveSettings;
