#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>

// The operations print their listings and status lines; a run's output is
// of no interest and would slow every execution down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

#include "lz/LzParameters.h"

namespace qelfuzz {

Selection Select(uint8_t selector) {
    Selection s;
    s.dictionaryKb = static_cast<uint16_t>(
        LzParameters::DictionarySizes[(selector & 15) % LzParameters::DictionarySizeCount]);
    s.quick = (selector & 16) != 0;
    s.maximize = (selector & 32) != 0;
    s.memoryMb = (selector & 64) != 0 ? 4 : 10;
    return s;
}

}  // namespace qelfuzz
