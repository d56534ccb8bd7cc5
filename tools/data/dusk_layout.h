// Where the rotozoom scene's shared palette keeps each part of its two pictures.
#pragma once

namespace k5data::dusk {

inline constexpr int SkyFirst = 1, SkyLast = 72;
inline constexpr int SunFirst = 73, SunLast = 88;
inline constexpr int RidgeFirst = 89, RidgeLast = 100;  // far range 89..94, near range 95..100
inline constexpr int GroundFirst = 101, GroundLast = 110;
inline constexpr int GridFirst = 111, GridLast = 127;
inline constexpr int SteelFirst = 128, SteelLast = 191;
inline constexpr int GoldFirst = 192, GoldLast = 255;

}  // namespace k5data::dusk
