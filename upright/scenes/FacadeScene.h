// Made-up photographs of building facades through a known camera, for the
// straightening's tests and its accuracy evaluation.
//
// The world has x to the right, y down and z away from the camera; the facade
// is the rectangle [Left, Right] x [Top, Ground] of the plane z = Distance,
// with storeys of windows, cornices and a door band; sky above and pavement
// below. The camera sits at the origin, turned right by Yaw, then tilted up
// by Pitch, then turned clockwise about its axis by Roll (degrees), with its
// principal point in the middle of the photo.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"

#include <cstdint>
#include <optional>

namespace quadrata::upright::scenes {

struct TCamera {
    double Roll = 0, Pitch = 0, Yaw = 0; // degrees
    double Focal = 1000;                 // pixels
    int Width = 1200, Height = 900;
};

struct TFacade {
    double Left = -20, Right = 20; // metres
    double Top = -28, Ground = 1.6;
    double Distance = 14;
    double StoreyHeight = 3.2;
    double WindowPitch = 2.6; // metres between window centres
    std::uint64_t Seed = 1;   // colours and the little variations
    // A street in front: tree crowns over the lower part of the picture, a
    // lamp post, and sagging overhead cables (curves, no straight edges).
    bool Street = false;
};

// Renders the facade (2 x 2 samples a pixel when `smooth`) with a little
// noise (more, and a slight blur, with Street). `structure` false draws clouds and foliage-like blotches instead:
// a photo without straight lines.
TBitmap32 RenderFacade(const TCamera& camera, const TFacade& facade, bool smooth = true, bool structure = true);

// Where a world point lands in the photo; nullopt behind the camera.
std::optional<TPlanePoint> Project(const TCamera& camera, double x, double y, double z);

} // namespace quadrata::upright::scenes
