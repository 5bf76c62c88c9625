// Fuzz targets for the picture loaders: the input goes through TBitmap32's
// stream loader of one format with the decode size limits in force. Each
// returns false when a property that must hold for any input is broken; the
// libFuzzer programs abort on false, and the test suite replays the seed
// corpus and the sample files through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quadrata::fuzz {

bool FuzzLoadJpeg(const std::uint8_t* data, std::size_t size);
bool FuzzLoadPng(const std::uint8_t* data, std::size_t size);
bool FuzzLoadBmp(const std::uint8_t* data, std::size_t size);
// The container loaders also read the metadata they carry; a multi-page
// TIFF has its last page decoded as well.
bool FuzzLoadHeif(const std::uint8_t* data, std::size_t size);
bool FuzzLoadWebp(const std::uint8_t* data, std::size_t size);
bool FuzzLoadTiff(const std::uint8_t* data, std::size_t size);

} // namespace quadrata::fuzz
