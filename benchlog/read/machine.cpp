// The nine-line machine description that ends every block.
#include <cstring>

#include "benchlog/read/internal.h"

namespace benchlog {

bool machine_starts(const Cursor& c, size_t i) {
  if (i + 9 > c.end) return false;
  const auto& L = *c.lines;
  return starts_with(L[i + 1], "  CPU ") && starts_with(L[i + 7], "  Memory ") &&
         starts_with(L[i + 8], "  User Virtual Space ");
}

namespace {

// "  Memory %d MB, Free %d MB" and the virtual-space line.
bool read_two_mb(std::string_view line, std::string_view prefix, int64_t& a, int64_t& b) {
  // With "  Memory 3951 MB, Free 2000 MB" rest starts at "3951", mb is 4 and second starts at
  // "2000". The numbers are parsed left to right, so a false return can leave a set and b
  // untouched.
  if (!starts_with(line, prefix)) return false;
  std::string_view rest = line.substr(prefix.size());
  size_t mb = rest.find(" MB, Free ");
  if (mb == std::string_view::npos) return false;
  std::string_view second = rest.substr(mb + 10);
  size_t mb2 = second.find(" MB");
  if (mb2 == std::string_view::npos) return false;
  return parse_int(rest.substr(0, mb), a) && parse_int(second.substr(0, mb2), b);
}

bool hex8(std::string_view s) {
  if (s.size() != 8) return false;
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')))
      return false;
  return true;
}

}  // namespace

bool read_machine(Cursor& c, Machine& m) {
  size_t i = c.pos;
  if (!machine_starts(c, i)) {
    c.error("the nine machine-description lines");
    c.unreadable = true;
    return false;
  }
  const auto& L = *c.lines;
  // This happens before the processor line is checked, so a failure there returns false with m
  // already marked present and holding the raw lines.
  m = Machine{};
  m.present = true;
  for (int k = 0; k < 9; ++k) m.lines.emplace_back(L[i + k]);
  // Line 1: "  CPU %s, Features Code %8.8X, Model Code %8.8X" or "  CPU Type 8x86".
  std::string_view cpu = std::string_view(L[i + 1]).substr(6);
  size_t fc = cpu.find(", Features Code ");
  size_t mc = cpu.find(", Model Code ");
  if (starts_with(cpu, "Type ")) {
    m.vendor = std::string(trim(cpu.substr(5)));
  } else if (fc != std::string_view::npos && mc != std::string_view::npos && mc > fc) {
    m.vendor = std::string(cpu.substr(0, fc));
    std::string_view f = trim(cpu.substr(fc + 16, mc - fc - 16));
    std::string_view mo = trim(cpu.substr(mc + 13));
    if (!hex8(f) || !hex8(mo)) {
      c.error_at(i + 1, "expected the processor line with two 8-digit codes, found " +
                            quote(L[i + 1]));
      c.unreadable = true;
    return false;
    }
    m.features_code = std::string(f);
    m.model_code = std::string(mo);
    // hex8 has passed, so the conversion cannot fail. For 000306A9 the stepping is 9, the base
    // family 6 and the base model 10; the extended model 3 gives (3 << 4) + 10 = 58. The extended
    // family is added only when the base family is 15.
    unsigned long sig = std::strtoul(m.model_code.c_str(), nullptr, 16);
    int base_family = (sig >> 8) & 0xF, base_model = (sig >> 4) & 0xF;
    m.stepping = sig & 0xF;
    m.family = base_family == 0xF ? base_family + static_cast<int>((sig >> 20) & 0xFF)
                                  : base_family;
    m.model = (base_family == 0x6 || base_family == 0xF)
                  ? (static_cast<int>((sig >> 16) & 0xF) << 4) + base_model
                  : base_model;
  } else {
    c.error_at(i + 1, "expected the processor line, found " + quote(L[i + 1]));
    c.unreadable = true;
    return false;
  }
  // Line 2: "  <brand> Measured <n> MHz" (empty on an 80386 or 80486).
  std::string_view brand_line = L[i + 2];
  // Searching from the right splits at the last " Measured ", so the same word inside the brand
  // does no harm. A speed that does not parse or is out of range leaves mhz at its default.
  size_t meas = brand_line.rfind(" Measured ");
  if (meas != std::string_view::npos) {
    m.brand = std::string(trim(brand_line.substr(0, meas)));
    std::string_view mhz = trim(brand_line.substr(meas + 10));
    int64_t v;
    if (mhz.size() > 4 && mhz.substr(mhz.size() - 4) == " MHz" &&
        parse_int(mhz.substr(0, mhz.size() - 4), v) && v >= 0 && v < 1000000000)
      m.mhz = static_cast<int>(v);
  } else {
    m.brand = std::string(trim(brand_line));
  }
  // Line 3: "Has MMX, No SSE, ..." in any order the line shows.
  {
    std::string_view f = L[i + 3];
    size_t p = 0;
    // "No SSE" stores false, while a feature the line does not name gets no entry at all. Items
    // with neither prefix are skipped, and a repeated name keeps its last value.
    while (p < f.size()) {
      size_t comma = f.find(',', p);
      std::string_view item = trim(f.substr(p, comma == std::string_view::npos ? f.npos : comma - p));
      if (starts_with(item, "Has ")) m.flags[std::string(trim(item.substr(4)))] = true;
      if (starts_with(item, "No ")) m.flags[std::string(trim(item.substr(3)))] = false;
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
  }
  // Line 5: "  AMD64 processor architecture, 15 CPUs ".
  std::string_view arch = L[i + 5];
  size_t pa = arch.find(" processor architecture,");
  // Without the architecture text the whole line is searched for the processor count.
  std::string_view counts = arch;
  if (pa != std::string_view::npos) {
    m.architecture = std::string(trim(arch.substr(0, pa)));
    counts = arch.substr(pa + 24);
  }
  auto words = split_ws(counts);
  if (words.size() >= 2 && (words[1] == "CPU" || words[1] == "CPUs")) {
    int64_t n;
    if (parse_int(words[0], n) && n >= 0 && n < 1000000) m.processors = static_cast<int>(n);
  }
  m.os = std::string(trim(L[i + 6]));
  read_two_mb(L[i + 7], "  Memory ", m.memory_mb, m.memory_free_mb);
  read_two_mb(L[i + 8], "  User Virtual Space ", m.virtual_mb, m.virtual_free_mb);
  c.pos = i + 9;
  return true;
}

}  // namespace benchlog
