// The kernels of the test modes, in the order of suite/strider.h.
#include "streamread/kernels.h"

const ReadMode read_modes[kModeCount] = {
    {suite::kStriderTests[0].name, 32, 768, 24, read_inc32},
    {suite::kStriderTests[1].name, 16, 768, 48, read_inc16},
    {suite::kStriderTests[2].name, 8, 384, 48, read_inc8},
    {suite::kStriderTests[3].name, 4, 256, 64, read_inc4},
    {suite::kStriderTests[4].name, 2, 128, 64, read_inc2},
    {suite::kStriderTests[5].name, 1, 64, 64, read_all},
    {suite::kStriderTests[6].name, 1, kSse2BlockBytes / word_bytes, 64, nullptr},
};
