// Stand-ins for the operations and the driver seam that are not built yet.
// Each ends the run with one clear line and exit code 1, never a silent
// success. Whoever implements an operation deletes its stub here.
#include "archive/Operations.h"
#include "core/Exceptions.h"

namespace {
[[noreturn]] void NotAvailable() { throw TTExceptionMessage("Command not available yet"); }
}  // namespace

// Standard archives.
uint32_t CreateArchive(TTMaskList&, TTArchiveWriter&, bool) { NotAvailable(); }
uint32_t UpdateArchive(TTMaskList&, TTItemReader&, TTArchiveWriter&, bool) { NotAvailable(); }
uint32_t DeleteItems(TTItemReader&, TTArchiveWriter&) { NotAvailable(); }
uint32_t ExtractStandard(TTItemReader&, uint32_t) { NotAvailable(); }
uint32_t ListStandard(TTItemReader&, bool) { NotAvailable(); }

// The driver seam (real definitions go to archive/Commands.cpp).
uint32_t RunReadCommand(char, TTMaskList&, const char*, const char*) { NotAvailable(); }
uint32_t RunDeleteCommand(TTMaskList&, const char*, const char*) { NotAvailable(); }
uint32_t RunUpdateCommand(TTMaskList&, const char*, const char*, const char*, bool) {
    NotAvailable();
}
uint32_t RunCreateCommand(TTMaskList&, const char*, const char*, const char*, bool, bool) {
    NotAvailable();
}
