#pragma once

// The two builds of the JSON text walk (JsonReaderCore.hpp) and the choice between them. The
// on-demand parser's second stage (the walk over the structure, strings and numbers) is compiled
// into the code that calls it, for the instruction set the compiler targets; this build targets
// plain x86-64, which would leave it on the library's portable kernel on every machine. So the
// walk is compiled twice, once for plain x86-64 (JsonReaderPortable.cpp) and once for processors
// with AVX2 (JsonReaderAvx2.cpp, in a target region of its own), and the reader takes the one
// that the library's run-time detection picked for its first stage. Included by this folder's
// sources only; nothing here names simdjson, so it can be included before a target region.

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonStream.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform::foundation::json_reading {

// Why a text was refused ("the data is not valid JSON: " goes before it).
class ReadFailure {
public:
    explicit ReadFailure(std::string reason) : reason(std::move(reason)) {}
    std::string reason;
};

// A reader of flat documents, keeping its parser and buffers from read to read. A refused text
// throws ReadFailure and leaves no nodes behind.
class NodeReader {
public:
    virtual ~NodeReader() = default;
    virtual const JsonNode& read(std::string_view text) = 0;
};

// A reader of streams (JsonStream.hpp), keeping its parser and buffers from read to read.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    // False at a repeated key; throws ReadFailure for a refused text.
    virtual bool read(std::string_view text, JsonEvents& events) = 0;
};

struct Kernel {
    // The library's name of the kernel the walk was compiled for ("fallback", "haswell").
    const char* name;
    // The text's value; throws ReadFailure.
    Json (*readValue)(std::string_view text);
    std::unique_ptr<NodeReader> (*newNodeReader)();
    std::unique_ptr<StreamReader> (*newStreamReader)();
};

// The walk compiled for plain x86-64.
const Kernel& portableKernel();
// The walk compiled for AVX2, or nullptr when the build's own target already has it (then the
// portable build is that one).
const Kernel* avx2Kernel();
// The walk this process uses, chosen once: the AVX2 build when the library's detection chose its
// AVX2 (or wider) kernel for this processor, else the portable one. Setting
// SIMDJSON_FORCE_IMPLEMENTATION=fallback in the environment selects the portable walk too.
const Kernel& kernel();

} // namespace platform::foundation::json_reading
