// Linked into every 32-bit executable.  32-bit code does its floating-point
// arithmetic on the x87 unit, which Linux starts at 64-bit mantissa
// precision; at 53 bits every double operation rounds as an SSE2 one does,
// so both builds compute the same figures.  New threads inherit the setting.
#include <cstdint>

namespace {

__attribute__((constructor(101))) void x87_double_precision() {
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>((control & ~0x0300) | 0x0200);  // PC = 53 bits
  asm volatile("fldcw %0" : : "m"(control));
}

}  // namespace
