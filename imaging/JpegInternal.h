// The JPEG codec's decoder and encoder (JpegCodec.cpp), shared with the
// encoding-while-decoding pipe and the row decoder (JpegPipe.cpp); not for
// use outside imaging/.
#pragma once

#include "EditBitmapUtils.h"
#include "RowProgress.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include <jpeglib.h>

namespace quadrata::jpeg_internal {

// Decodes straight into `out`'s rows from `source`, or from data/size when
// `source` is null. Returns an empty string on success, else the error text;
// `warning` gets the first data warning's text or stays empty;
// minLongSide < 0: only the header is read, for fullSize;
// minLongSide > 0: the decoder scales by the largest of 1/8, 1/4, 1/2 that
// keeps the longer side at least that long; fullSize gets the picture's own.
// reducer: the rows go into it, one at a time, and `out` is left alone.
// progress: `out` already has the picture's size (anything else is an
// error) and each band of rows decoded into it is reported there.
std::string decodeJpeg(jpeg_source_mgr* source, const std::uint8_t* data, std::size_t size, TBitmap32& out,
                       std::string& warning, std::int32_t minLongSide = 0,
                       std::pair<std::int32_t, std::int32_t>* fullSize = nullptr, TRowReducer* reducer = nullptr,
                       TRowProgress* progress = nullptr);

// Encodes into `dest` when given, else into a malloc'ed buffer (buffer, size).
// With `rowsReady`, the rows are asked for before they are read.
std::string encodeJpeg(const TBitmap32& bitmap, int quality, jpeg_destination_mgr* dest, unsigned char*& buffer,
                       unsigned long& size, const TRowsReady* rowsReady = nullptr);

} // namespace quadrata::jpeg_internal
