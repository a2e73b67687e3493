// Posters from image files: decoded, scaled and encoded as JPEG, or refused
// with a message before anything is written.
#include "main/poster_import.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// An image of the given size and format, as a file's bytes.
std::string encoded(int width, int height, const char* format, bool alpha = false, guint32 colour = 0x3366ccff) {
    // The colour is given as red, green, blue and alpha, one byte each. Its alpha byte has an
    // effect only when the picture is created with an alpha channel.
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    gdk_pixbuf_fill(picture, colour);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(picture, &buffer, &size, format, nullptr, nullptr));
    g_object_unref(picture);
    // Built from pointer and size because image bytes can contain zeros, which would cut short a
    // plain C string.
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

// Stays at its defaults, an empty format and zero sizes, when the bytes yield no picture.
struct Decoded {
    std::string format;
    int width = 0;
    int height = 0;
    std::array<int, 3> first_pixel{};
};

// Decodes with GdkPixbuf directly, so the tests judge a poster by what another reader sees in it
// and not by the importer's own word.
Decoded decoded(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // Closing tells the loader that no more bytes follow, and it is required before the loader is
    // released.
    gdk_pixbuf_loader_close(loader, nullptr);
    Decoded result;
    // The picture belongs to the loader, so everything needed from it is copied out before the
    // unref below.
    if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader)) {
        gchar* name = gdk_pixbuf_format_get_name(gdk_pixbuf_loader_get_format(loader));
        result.format = name;
        g_free(name);
        result.width = gdk_pixbuf_get_width(picture);
        result.height = gdk_pixbuf_get_height(picture);
        const guchar* pixels = gdk_pixbuf_read_pixels(picture);
        // With 8 bits a channel, the first three bytes are the red, green and blue of the top left
        // pixel.
        result.first_pixel = {pixels[0], pixels[1], pixels[2]};
    }
    g_object_unref(loader);
    return result;
}

// One PNG chunk: length, type, data and the CRC of type and data.
std::string png_chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    std::uint32_t crc = 0xffffffffu;
    // Taken as unsigned so that bytes from 0x80 up are not sign-extended into the upper bits of
    // the checksum.
    for (unsigned char byte : body) {
        crc ^= byte;
        // Subtracting the lowest bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    std::string chunk;
    // PNG stores numbers with the highest byte first: 13 becomes 00 00 00 0D.
    auto append_number = [&chunk](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((value >> shift) & 0xff);
    };
    // The length counts the data alone, although the checksum also covers the four type letters.
    append_number(static_cast<std::uint32_t>(data.size()));
    chunk += body;
    append_number(crc);
    return chunk;
}

// A PNG that claims its size and then has nothing to decode: enough for any
// reader to learn the size (libpng tells it once the image data begins).
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    std::string header;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((value >> shift) & 0xff);
    // The explicit length keeps the zero bytes, which would otherwise end the text. Four bytes of
    // width, four of height and these five make the 13 that an IHDR chunk must have.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", std::string("\x78\x9c", 2));
}

TEST(PosterImport, ScalesDownToThePosterHeightKeepingTheShape) {
    struct Case {
        int width, height;
        const char* format;
        int poster_width, poster_height;
    };
    // Only the height sets the scale: 2400 to 1200 halves 800 to 400, and 4500 to 1200 turns 3000
    // into 800. A picture of 200 is not enlarged, and one of exactly 1200 keeps its size.
    for (const Case& c : {
             Case{800, 2400, "png", 400, 1200},
             Case{3000, 4500, "jpeg", 800, 1200},
             Case{300, 200, "png", 300, 200},
             Case{1000, 1200, "bmp", 1000, 1200},
         }) {
        auto jpeg = poster_jpeg(encoded(c.width, c.height, c.format));
        ASSERT_TRUE(jpeg) << jpeg.error();
        Decoded poster = decoded(*jpeg);
        // The result is JPEG whatever format came in.
        EXPECT_EQ(poster.format, "jpeg");
        EXPECT_EQ(poster.width, c.poster_width) << c.width << "x" << c.height;
        EXPECT_EQ(poster.height, c.poster_height) << c.width << "x" << c.height;
    }
}

TEST(PosterImport, TransparentPartsLieOnThePanelColour) {
    // White with alpha 0: if the alpha were simply dropped, the poster would come out white, with
    // channels near 255.
    auto jpeg = poster_jpeg(encoded(40, 60, "png", true, 0xffffff00));
    ASSERT_TRUE(jpeg) << jpeg.error();
    Decoded poster = decoded(*jpeg);
    // An upper bound instead of exact values, because JPEG does not keep colours exactly.
    for (int channel : poster.first_pixel) EXPECT_LT(channel, 40);
}

TEST(PosterImport, RefusesWhatIsNoUsableImageWithAMessage) {
    std::string png = encoded(200, 300, "png");
    struct Case {
        std::string bytes;
        const char* message_start;
    };
    // Half a PNG is still recognised as an image, so it counts as damaged. 10000 by 7000 is 70
    // million pixels, just over the limit, and 100000 by 100000 is ten thousand million, more than
    // 32 bits can hold. The last case is one byte over the file limit.
    for (const Case& c : {
             Case{"just some text, no picture\n", "This file is not an image"},
             Case{"", "This file is not an image"},
             Case{png.substr(0, png.size() / 2), "This image is damaged"},
             Case{png_header_only(10000, 7000), "This image is larger than 60 megapixels"},
             Case{png_header_only(100000, 100000), "This image is larger than 60 megapixels"},
             Case{std::string(largest_poster_file + 1, 'x'), "This file is larger than 50 MB"},
         }) {
        auto jpeg = poster_jpeg(c.bytes);
        ASSERT_FALSE(jpeg) << c.message_start;
        EXPECT_TRUE(jpeg.error().starts_with(c.message_start)) << jpeg.error();
    }
}

TEST(PosterImport, ChecksAFileBeforeDecodingIt) {
    TempFolder folder;
    write_file(folder / "bomb.png", png_header_only(20000, 20000));
    write_file(folder / "notes.txt", "not a picture");
    write_file(folder / "poster.png", encoded(100, 150, "png"));
    write_file(folder / "huge.png", "");
    // Grows the empty file to one byte over the limit without writing the contents.
    std::filesystem::resize_file(folder / "huge.png", largest_poster_file + 1);
    struct Case {
        std::string path;
        const char* message_start;  // nullptr: a poster
    };
    // The two oversized files must be refused for their size, not for their broken contents. The
    // folder's message is checked only at its beginning, as the system's reason follows it.
    for (const Case& c : {
             Case{folder / "bomb.png", "This image is larger than 60 megapixels"},
             Case{folder / "notes.txt", "This file is not an image"},
             Case{folder / "huge.png", "This file is larger than 50 MB"},
             Case{folder / "missing.png", "This file cannot be read: No such file or directory (os error 2)"},
             Case{folder.path(), "This file cannot be read"},
             Case{folder / "poster.png", nullptr},
         }) {
        auto jpeg = poster_jpeg_from_file(c.path);
        if (!c.message_start) {
            ASSERT_TRUE(jpeg) << jpeg.error();
            EXPECT_EQ(decoded(*jpeg).height, 150);
            // A poster has no error to read, so the checks below are for refused files.
            continue;
        }
        ASSERT_FALSE(jpeg) << c.path;
        EXPECT_TRUE(jpeg.error().starts_with(c.message_start)) << jpeg.error();
    }
}

TEST(PosterImport, ImportsDroppedBytesIntoBothFoldersAndWritesNothingForBadOnes) {
    TestDiary world;
    // Taller than a poster, so the import has to scale it from 600 by 1800 to 400 by 1200.
    std::string png = encoded(600, 1800, "png");
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    auto imported = import_poster(world.diary, Json{{"title", "Paris, Texas"}, {"bytes", base64}});
    // Freed only after the import, which was given the text through the Json built in that call.
    g_free(base64);
    ASSERT_TRUE(imported) << imported.error();
    // The file name comes from the title: lower case, with the comma and space together turned
    // into one hyphen.
    EXPECT_EQ(imported->at("image"), "/images/paris-texas.jpg");
    std::string original = read_file(world.private_path() + "/original-images/paris-texas.jpg");
    // Both folders must hold the same bytes, the scaled JPEG rather than the PNG that was handed
    // in.
    EXPECT_EQ(original, read_file(world.site + "/images/paris-texas.jpg"));
    EXPECT_EQ(decoded(original).height, 1200);

    auto refused = import_poster(world.diary, Json{{"title", "Broken"}, {"bytes", "bm90IGFuIGltYWdl"}});
    ASSERT_FALSE(refused);
    // Neither folder may be left with a file after a refusal, so decoding has to succeed before
    // the first write.
    EXPECT_FALSE(exists(world.private_path() + "/original-images/broken.jpg"));
    EXPECT_FALSE(exists(world.site + "/images/broken.jpg"));
}

}  // namespace
}  // namespace filmwick::testing
