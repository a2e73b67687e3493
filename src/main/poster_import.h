// Turning an image the user chose or dropped into a poster: decoded with
// GdkPixbuf, scaled down to the poster height, encoded as JPEG and stored
// under a new name made from the entry's title.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick {

inline constexpr std::size_t largest_poster_file = 50u * 1000u * 1000u;  // bytes
inline constexpr long long largest_poster_pixels = 60'000'000;
inline constexpr int poster_height = 1200;

// The JPEG of a poster made from the bytes of an image file: refused with a
// text for the user when the bytes are no image GdkPixbuf reads, a damaged
// one, or larger than the limits; the picture is turned upright as its
// camera noted, laid on a dark background where it is transparent and scaled
// down, keeping its shape, to at most poster_height pixels high.
Result<std::string> poster_jpeg(std::string_view image_bytes);

// The same from a file: its size and its pixel size are checked before
// anything is decoded, so a huge file or a decompression bomb costs nothing.
Result<std::string> poster_jpeg_from_file(const std::string& path);

// A data member of a poster request read into the image's bytes: "path" (a
// file the user chose) or "bytes" (base64 of a dropped file), then the JPEG
// stored under a name made from "title". Answers {"image": "/images/<name>.jpg"}.
DiaryResponse import_poster(const Diary& diary, const Json& data);

}  // namespace filmwick
