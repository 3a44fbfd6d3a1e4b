// Alignment-points files: any bytes load to at most the maximum of points, each inside
// the frame with a known box size and a padding that fits it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/FrameRecords.h"
#include "platform/IniFile.h"
#include "registration/AlignPoints.h"
#include "registration/PointsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbelune::IniFile ini;
    ini.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto f = orbelune::ParseAlignPoints(ini, 640, 480, 100);
    if (f.Points.size() > static_cast<size_t>(orbelune::MaxAlignPoints)) __builtin_trap();
    if (f.Frame < 0 || f.Frame > 100) __builtin_trap();
    for (const auto& p : f.Points) {
        if (p.X < 0 || p.X > 640 || p.Y < 0 || p.Y > 480) __builtin_trap();
        if (orbelune::APSizeIndexOf(p.BoxSize) != p.SizeIndex || p.SizeIndex < 0) __builtin_trap();
        if (p.ZeroPadding < 0 || 2 * p.ZeroPadding >= p.BoxSize) __builtin_trap();
    }
    (void)orbelune::DroppedPointsMessage(f);
    return 0;
}
