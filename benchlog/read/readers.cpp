// The block readers, one per program that keeps a results file: where a
// new program's reader is registered.
#include "benchlog/read/internal.h"
#include "suite/programs.h"

namespace benchlog {

namespace {

constexpr Reader kReaders[] = {
    {&suite::whetstone, read_whetstone},
    {&suite::hopscan, read_hopscan},
    {&suite::strider, read_strider},
    {&suite::addspeed, read_addspeed},
};

}  // namespace

std::span<const Reader> readers() { return kReaders; }

}  // namespace benchlog
