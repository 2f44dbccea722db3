// The table of test modes, in the order the driver runs them.
#include "streamread/kernels.h"

const ReadMode read_modes[kModeCount] = {
    {"Inc32wds", 32, 768, 24, read_inc32},
    {"Inc16wds", 16, 768, 48, read_inc16},
    {"Inc8wds", 8, 384, 48, read_inc8},
    {"Inc4wds", 4, 256, 64, read_inc4},
    {"Inc2wds", 2, 128, 64, read_inc2},
    {"ReadAll", 1, 64, 64, read_all},
    {"128bSSE2", 1, kSse2BlockBytes / word_bytes, 64, nullptr},
};
