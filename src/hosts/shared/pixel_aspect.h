// The shape of the emulated display's pixels as a host shows them.
#pragma once

// FourThree: 1.2 times taller than wide, as on a VGA monitor; Square: as stored.
enum class PixelAspect { FourThree, Square };
