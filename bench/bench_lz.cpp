// The LZ engine (method 2) at the default dictionary of 1024 KB in its three
// modes (quick -mq, normal, maximize -mx) on every file of the corpus and on
// the whole corpus (file ALL), beside gzip -9, bzip2 -9, xz -6, xz -9 and xz -9e
// with a 1 MiB dictionary:
// compression and decompression MB/s, packed size and bits per byte.
//
// Names: Lz/<coder>_<pack|unpack>/<file>, coder one of qel_quick,
// qel_normal, qel_max or a peer (gzip9, bzip2_9, xz6, xz9, xz9e_1m).
//
//   qel_bench --benchmark_filter='^Lz/.*/ALL$'
#include "bench/BenchSupport.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzParameters.h"

namespace {

using qelbench::Bytes;

qelbench::Coder LzCoder(const char* name, bool quick, bool maximize) {
    auto pack = [quick, maximize](const Bytes& input) {
        LzModes modes;
        modes.dictionarySize = 1024;
        modes.quick = quick;
        modes.maximize = maximize;
        modes.methodMinMatch = LzModes::MinMatchFor(2);
        return qelbench::Encode<TTLZEncoder>(input, modes);
    };
    auto unpack = [](const Bytes& packed, size_t size) { return qelbench::Decode<TTLZDecoder>(packed, size, 1024u); };
    return {name, pack, unpack};
}

int Register() {
    qelbench::AddComparison("Lz",
                            {LzCoder("qel_quick", true, false), LzCoder("qel_normal", false, false),
                             LzCoder("qel_max", false, true)},
                            qelbench::CorpusFiles(), true);
    return 0;
}

const int registered = Register();

}  // namespace
