// Encoding a picture and decoding the result at once; decoding a JPEG on a
// thread of its own while its top rows are already in use.
#pragma once

#include "EditBitmapUtils.h"
#include "RowProgress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quadrata {

// Writes exactly the bytes SaveToJpegStream writes and, on a second thread,
// decodes them while they are being written: ADecoded gets the picture that
// any reader of the saved file will see, without a decoding pass after the
// encoding. Nothing is written, and ADecoded is left as it was, for an empty
// picture or when either side fails (ImagingError).
// With ARowsReady the picture may still be being made: each row is asked
// for before it is read, so the encoder follows the rows as they come; rows
// that never come fail the encoding (ImagingError).
// With AReducedWidth and AReducedHeight above 0, ADecoded gets instead what
// DrawTo makes of the decoded picture in a canvas of that size, without the
// whole decoded picture ever being held.
void SaveToJpegStreamDecoding(const TBitmap32& APicture, TMemoryStream& AStream, std::uint8_t AQuality,
                              TBitmap32& ADecoded, const TRowsReady& ARowsReady = {}, std::int32_t AReducedWidth = 0,
                              std::int32_t AReducedHeight = 0);

// A JPEG decoded on a thread of its own straight into a picture sized from
// its header, so that work on the top rows can start while the rows below
// are decoded. The bytes are those LoadFromJpegStream gives.
class TJpegRowDecoding {
public:
    // Sizes APicture (whose old pixels go) from the header of the JPEG in
    // ABytes, from the stream's position on, and starts decoding. Throws
    // ImagingError, with APicture left as it was, when the header cannot be
    // read or the size is refused. APicture must stay in place, and nothing
    // else may write to it, until the decoding has finished. With
    // AFileName, errors name the file as LoadFromFile's do.
    TJpegRowDecoding(TMemoryStream ABytes, TBitmap32& APicture, const std::string& AFileName = {});
    // Waits for the decoding thread.
    ~TJpegRowDecoding();
    TJpegRowDecoding(const TJpegRowDecoding&) = delete;
    TJpegRowDecoding& operator=(const TJpegRowDecoding&) = delete;

    // Waits until `rows` rows from the top are decoded and returns how many
    // are: fewer only when the decoding failed. From any thread.
    std::int32_t WaitFor(std::int32_t rows);
    // Waits for the end. Throws the decoder's ImagingError when it failed;
    // else ADataWarning (when given) gets the warning LoadFromJpegStream
    // would give.
    void Finish(std::string* ADataWarning = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quadrata
