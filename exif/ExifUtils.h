// The Exif library in one include: the model (ExifFields.h, ExifData.h), the
// JPEG segment handling (JpegSegments.h), the XMP orientation (XmpPacket.h),
// the save step (ExifSave.h) and the in-place block operations (MemExif.h).
//
//   TExifData exif;
//   exif.LoadFromJpegStream(jpeg);           // parse the APP1 block of a JPEG
//   exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(kTagArtist, "Me"));
//   TMemoryStream block;
//   exif.SaveToStream(block, false);         // a little-endian Exif block
//   ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1);
//
// or, for a freshly encoded picture, all of it in one call:
//   UpdateExifForSave(jpeg, 120, 50, copyright, software, artist);
//
// Everything that reads bytes treats them as hostile: directories, entries,
// values, the thumbnail and JPEG segment lengths are checked against the data
// with overflow-safe arithmetic, and malformed input is reported through the
// results (false, 0, an empty model). The only exceptions come from the JPEG
// codec inside UpdateExifForSave and from opening a file.
#pragma once

#include "ExifBytes.h"
#include "ExifData.h"
#include "ExifFields.h"
#include "ExifSave.h"
#include "ExifTags.h"
#include "JpegSegments.h"
#include "MemExif.h"
#include "XmpPacket.h"
