#pragma once
// The method registry: for each method number, the engine setting it needs,
// the encoder with the filters in front of it, and the decoder with the
// inverse filters behind it. Standard items and solid streams both code
// through these two functions, so a method is defined in one place.
//
// Chains live on the stack of the function that builds them and are
// destroyed in reverse order of construction: the coder first (an encoder's
// destructor writes its closing bytes, a decoder's the output it still
// holds), then the filters from the one nearest the coder outwards. Every
// byte has reached `output` when the functions return.
#include <cstdint>

#include "archive/ArchiveSettings.h"
#include "coder/Coding.h"
#include "core/Streams.h"
#include "lz/CandidateRing.h"
#include "lz/LzWorkspace.h"

// True for the methods this program can code: 0, 1, 2, 3, 4, 5, 6 and 9.
bool IsKnownMethod(uint32_t method);

// True for the methods built on the LZ engine (2, 3, 4, 9), whose parameter
// is the dictionary size in KB.
bool IsLzMethod(uint32_t method);

// The parameter recorded with an item coded by `method` under the current
// settings: the dictionary size in KB for LZ methods, the text memory in MB
// for method 5, 0 otherwise.
uint16_t MethodParamFor(uint32_t method, const ArchiveSettings& settings);

// Builds the method's encoder chain on `input` with the engine setting the
// settings ask for (dictionary size and search modes of the LZ methods, text
// sizing of methods 5 and 6), codes `size` bytes into `output` and destroys
// the chain. With a callback the run goes through RunCoder, BeginProgress
// included; with none the encoder is driven straight to `size` without
// progress (the method guess). An LZ encoder keeps its look-ahead candidates
// in `ring`, which the caller carries from one encode to the next in the
// order of the run (see lz/CandidateRing.h), and takes its big blocks from
// `space` when given one. `method` must be a known method.
void EncodeWithMethod(uint32_t method, TTInStream& input, uint32_t size, TTOutStream& output,
                      TTProgressCallback* callback, CandidateRing& ring, const ArchiveSettings& settings,
                      LzWorkspace* space = nullptr);

// Applies the setting the stored `methodParam` asks for, builds the decoder
// chain into `output`, runs RunCoder(decoder, unpackedSize, callback,
// beginProgress) and destroys the chain. Returns 4 before building anything
// when the method is unknown, else the result of the run (0). No checksum is
// compared here; the caller reads it from its output after the return.
// `output` never receives more than unpackedSize bytes: a chain that
// produces more raises TTDamagedDataException once that many are written.
// An LZ decoder takes its big blocks from `space` when given one.
int32_t DecodeWithMethod(uint32_t method, uint16_t methodParam, uint32_t packedSize,
                         uint32_t unpackedSize, TTInStream& input, TTOutStream& output,
                         TTProgressCallback& callback, bool beginProgress = true, LzWorkspace* space = nullptr);
